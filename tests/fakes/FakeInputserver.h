// An input server driven by the test: queue key events, hold keys and buttons, move the mouse.
#pragma once

#include <set>
#include <vector>

#include "vok/input/Inputserver.h"

class FakeInputdevice : public vok::input::Inputdevice {
public:
    // What the next update() reports.
    std::vector<vok::input::Inputevent> pendingEvents;
    int pendingDelta[2] = {0, 0};
    std::set<int> held;  // scan codes or mouse buttons held down

    // What the last update() delivered.
    std::vector<vok::input::Inputevent> events;
    int delta[2] = {0, 0};
    bool exclusiveOn = false, enabled = false;

    void exclusive(bool on) override { exclusiveOn = on; }
    vok::input::Inputevent event(int index) const override;
    int numEvents() const override { return static_cast<int>(events.size()); }
    bool isButtonDown(int n) const override { return held.count(n) != 0; }
    int axisDelta(int axis) const override { return axis == 0 || axis == 1 ? delta[axis] : 0; }
    void enable(bool on) override { enabled = on; }

    void update();
    void press(int code) { pendingEvents.push_back({0, code, 1}); }
    void release(int code) { pendingEvents.push_back({0, code, 0}); }
};

class FakeInputserver : public vok::input::Inputserver {
public:
    FakeInputdevice keyboard, mouse;
    bool valid = true;
    bool acquired = false;
    int updates = 0, acquires = 0, unacquires = 0;
    void* window = nullptr;
    // Called at every update (after the devices took their pending input), e.g. to end a wait.
    void (*onUpdate)(FakeInputserver&) = nullptr;

    bool isValid() const override { return valid; }
    void init(void* windowHandle) override { window = windowHandle; }
    unsigned numInputdevices() const override { return 2; }
    void update() override;
    void acquire() override { acquired = true; ++acquires; }
    void unacquire() override { acquired = false; ++unacquires; }
    vok::input::Inputdevice* inputdevice(unsigned index, unsigned) override;
};
