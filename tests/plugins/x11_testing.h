// The one window of the X tests: a video device from the run folder's opengldrv, opened at
// 640x480 and shared by the video and the input tests.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "plugin_testing.h"
#include "vok/video/Videodevice.h"

inline vok::base::Dynobject& videoLibrary() {
    static auto* lib = new vok::base::Dynobject(pluginFile("opengldrv").c_str());
    return *lib;
}

inline vok::video::Videodevice* newVideodevice() {
    auto create = pluginFunction<CreateVideodeviceInstanceFn>(videoLibrary(), "createVideodeviceInstance");
    return create ? create() : nullptr;
}

// Never deleted: it lives as long as the test program.
inline vok::video::Videodevice* sharedDevice() {
    static vok::video::Videodevice* dev = [] {
        vok::video::Videodevice* d = newVideodevice();
        if (d) d->init(640, 480, "VELTO", false, 0, 0, vok::video::COLORFMT_RGBA8888,
                       vok::video::DEPTHFMT_D24, 60, false);
        return d;
    }();
    return dev;
}

inline SDL_SysWMinfo windowInfo(vok::video::Videodevice* dev) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_GetWindowWMInfo(static_cast<SDL_Window*>(dev->windowHandle()), &info);
    return info;
}

inline std::string windowId(vok::video::Videodevice* dev) {
    return std::to_string(static_cast<unsigned long>(windowInfo(dev).info.x11.window));
}

inline int run(const std::string& command) {
    return std::system(command.c_str());
}

// Calls step every 10 ms until it returns true or about two seconds have passed.
inline bool within2s(const std::function<bool()>& step) {
    for (int i = 0; i < 200; ++i) {
        if (step()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
