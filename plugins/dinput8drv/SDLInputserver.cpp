#include "plugins/dinput8drv/SDLInputserver.h"

#include "vok/base/Log.h"

namespace {

constexpr int kBatch = 64;

// Takes every queued event of the type range [first, last] and hands it to fn.
template <typename Fn>
void takeEvents(Uint32 first, Uint32 last, Fn fn) {
    SDL_Event events[kBatch];
    for (;;) {
        const int n = SDL_PeepEvents(events, kBatch, SDL_GETEVENT, first, last);
        if (n <= 0) return;
        for (int i = 0; i < n; ++i) fn(events[i]);
        if (n < kBatch) return;
    }
}

}  // namespace

SDLInputserver::~SDLInputserver() {
    if (!valid_) return;
    setRelativeMode(false);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

void SDLInputserver::init(void* windowHandle) {
    if (valid_) return;
    window_ = static_cast<SDL_Window*>(windowHandle);
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
        vok::base::log("SDLInputserver::init", vok::base::LOG_ERROR)
            << "SDL events: " << SDL_GetError() << "\n";
        return;
    }
    valid_ = true;
}

void SDLInputserver::update() {
    if (!valid_) return;
    SDL_PumpEvents();
    keyboard_.beginUpdate();
    mouse_.beginUpdate();
    // Keyboard category: key presses are used; text and keymap events are taken and dropped.
    takeEvents(SDL_KEYDOWN, SDL_MOUSEMOTION - 1, [this](const SDL_Event& e) {
        if (acquired_ && (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP)) keyboard_.handle(e.key);
    });
    takeEvents(SDL_MOUSEMOTION, SDL_JOYAXISMOTION - 1, [this](const SDL_Event& e) {
        if (acquired_) mouse_.handle(e);
    });
    // Joystick, controller, touch, gesture and sensor events have no reader; dropping them
    // keeps SDL's queue from filling up.
    SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_CLIPBOARDUPDATE - 1);
    SDL_FlushEvent(SDL_SENSORUPDATE);
}

void SDLInputserver::acquire() {
    if (!valid_) return;
    acquired_ = true;
    setRelativeMode(mouse_.enabled() && mouse_.isExclusive());
}

void SDLInputserver::unacquire() {
    if (!valid_) return;
    acquired_ = false;
    setRelativeMode(false);
    keyboard_.reset();
    mouse_.reset();
}

vok::input::Inputdevice* SDLInputserver::inputdevice(unsigned index, unsigned reserved) {
    switch (index) {
    case 0: return &keyboard_;
    case 1: return &mouse_;
    default: return nullptr;
    }
}

void SDLInputserver::setRelativeMode(bool on) {
    if (on == relative_) return;
    if (SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) != 0) {
        vok::base::log("SDLInputserver::acquire", vok::base::LOG_WARNING)
            << "relative mouse mode: " << SDL_GetError() << "\n";
        if (window_) SDL_SetWindowGrab(window_, on ? SDL_TRUE : SDL_FALSE);
    }
    relative_ = on;
}
