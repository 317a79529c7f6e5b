// The input server: keyboard (device 0) and mouse (device 1). Plug-ins make it through
// "createInputserverInstance".
#pragma once

#include <cstdint>

namespace vok::input {

struct Inputevent {
    std::int32_t reserved = 0;
    std::int32_t scancode = 0;   // PC scan code set 1; extended keys add 0x80 (e.g. 0xC8 up)
    unsigned char pressed = 0;   // 1 down, 0 up
};

class Inputdevice {
public:
    virtual void exclusive(bool on) = 0;
    virtual Inputevent event(int index) const = 0;
    virtual int numEvents() const = 0;
    // Keyboard: key with scan code n held; mouse: button n held (0 left, 1 right, 2 middle,
    // 3 and 4 the side buttons).
    virtual bool isButtonDown(int n) const = 0;
    // Mouse motion along axis 0 (x) or 1 (y, down positive) since the previous update; axis 2
    // is the wheel (up positive).
    virtual int axisDelta(int axis) const = 0;
    virtual void enable(bool on) = 0;
    virtual ~Inputdevice() = default;
};

class Inputserver {
public:
    virtual ~Inputserver() = default;
    virtual bool isValid() const = 0;
    virtual void init(void* windowHandle) = 0;
    virtual unsigned numInputdevices() const = 0;
    virtual void update() = 0;
    virtual void acquire() = 0;
    virtual void unacquire() = 0;
    // 0 keyboard, 1 mouse; null for other indices. The server owns its devices.
    virtual Inputdevice* inputdevice(unsigned index, unsigned reserved) = 0;
};

}  // namespace vok::input

extern "C" {
typedef vok::input::Inputserver* (*CreateInputserverInstanceFn)();
typedef const char* (*InputserverDescriptionFn)();
}
