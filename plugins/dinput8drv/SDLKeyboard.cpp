/*
 * Records the SDL key presses and releases the server hands it, as set-1 codes: each one updates
 * the held-key table and is appended to the event list, which beginUpdate empties at the start of
 * every server update. While the device is disabled, handle drops input and every query reports
 * nothing, and disabling also clears the events and the held keys.
 */
#include "plugins/dinput8drv/SDLKeyboard.h"

#include "vok/input/Scancodes.h"

using vok::input::Inputevent;

Inputevent SDLKeyboard::event(int index) const {
    if (!enabled_ || index < 0 || index >= static_cast<int>(events_.size())) return Inputevent{};
    return events_[static_cast<std::size_t>(index)];
}

int SDLKeyboard::numEvents() const {
    return enabled_ ? static_cast<int>(events_.size()) : 0;
}

bool SDLKeyboard::isButtonDown(int n) const {
    if (!enabled_ || n < 0 || n >= static_cast<int>(down_.size())) return false;
    return down_[static_cast<std::size_t>(n)];
}

void SDLKeyboard::enable(bool on) {
    enabled_ = on;
    if (!on) reset();
}

void SDLKeyboard::handle(const SDL_KeyboardEvent& e) {
    // Auto-repeat events are dropped, so a held key gives one press event until it is released.
    if (!enabled_ || e.repeat) return;
    const int code = vok::input::sdlScancodeToSet1(static_cast<int>(e.keysym.scancode));
    if (code == 0) return;
    const bool pressed = e.type == SDL_KEYDOWN;
    down_[static_cast<std::size_t>(code)] = pressed;
    Inputevent ev;
    ev.reserved = static_cast<std::int32_t>(e.timestamp);
    ev.scancode = code;
    ev.pressed = pressed ? 1 : 0;
    events_.push_back(ev);
}

void SDLKeyboard::reset() {
    events_.clear();
    down_.fill(false);
}
