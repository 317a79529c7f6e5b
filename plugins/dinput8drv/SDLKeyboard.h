// The keyboard device: key events of the last update in set-1 codes, and held keys.
#pragma once

#include <SDL.h>

#include <array>
#include <vector>

#include "vok/input/Inputserver.h"

class SDLKeyboard : public vok::input::Inputdevice {
public:
    void exclusive(bool on) override { exclusive_ = on; }
    vok::input::Inputevent event(int index) const override;
    int numEvents() const override;
    bool isButtonDown(int n) const override;
    int axisDelta(int axis) const override { return 0; }
    void enable(bool on) override;

    // Called by the server: start of an update, one SDL keyboard event, loss of the devices.
    void beginUpdate() { events_.clear(); }
    void handle(const SDL_KeyboardEvent& e);
    void reset();

    bool enabled() const { return enabled_; }

private:
    std::vector<vok::input::Inputevent> events_;
    std::array<bool, 256> down_{};
    bool enabled_ = false;
    bool exclusive_ = false;
};
