// Entry points of the video plug-in.
#include <new>

#include "plugins/opengldrv/GLVideodevice.h"

extern "C" {

// Exported unmangled and visible from the shared library. The nothrow new yields null instead of
// throwing when allocation fails.
__attribute__((visibility("default"))) vok::video::Videodevice* createVideodeviceInstance() {
    return new (std::nothrow) GLVideodevice();
}

__attribute__((visibility("default"))) const char* videodeviceDescription() {
    return "OpenGL 3.3 video device (SDL2)";
}

}
