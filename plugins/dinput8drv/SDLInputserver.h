// The input server on SDL2: device 0 the keyboard, device 1 the mouse. It takes only input
// events from SDL's queue and leaves window events to the video device.
#pragma once

#include <SDL.h>

#include "plugins/dinput8drv/SDLKeyboard.h"
#include "plugins/dinput8drv/SDLMouse.h"
#include "vok/input/Inputserver.h"

class SDLInputserver : public vok::input::Inputserver {
public:
    SDLInputserver() = default;
    ~SDLInputserver() override;

    bool isValid() const override { return valid_; }
    void init(void* windowHandle) override;
    unsigned numInputdevices() const override { return 2; }
    void update() override;
    void acquire() override;
    void unacquire() override;
    vok::input::Inputdevice* inputdevice(unsigned index, unsigned reserved) override;

    bool isAcquired() const { return acquired_; }

private:
    void setRelativeMode(bool on);

    SDLKeyboard keyboard_;
    SDLMouse mouse_;
    SDL_Window* window_ = nullptr;
    bool valid_ = false;
    bool acquired_ = false;
    bool relative_ = false;
};
