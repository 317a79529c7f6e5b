// The mouse device: buttons (0 left, 1 right, 2 middle, 3 and 4 the side buttons) and the
// relative motion of the last update (axis 0 x, 1 y down positive, 2 wheel).
#pragma once

#include <SDL.h>

#include <array>

#include "vok/input/Inputserver.h"

class SDLMouse : public vok::input::Inputdevice {
public:
    static constexpr int kButtons = 5;

    void exclusive(bool on) override { exclusive_ = on; }
    vok::input::Inputevent event(int index) const override { return vok::input::Inputevent{}; }
    int numEvents() const override { return 0; }
    bool isButtonDown(int n) const override;
    int axisDelta(int axis) const override;
    void enable(bool on) override;

    void beginUpdate() { delta_.fill(0); }
    void handle(const SDL_Event& e);
    void reset();

    bool enabled() const { return enabled_; }
    bool isExclusive() const { return exclusive_; }

private:
    std::array<bool, kButtons> down_{};
    std::array<int, 3> delta_{};
    bool enabled_ = false;
    bool exclusive_ = false;
};
