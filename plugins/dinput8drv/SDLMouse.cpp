/*
 * Accumulates SDL mouse events between updates: motion adds to the x and y deltas, the wheel adds
 * to delta 2, and button events set the held state of the five mapped buttons. beginUpdate zeroes
 * only the deltas, so axisDelta reports one update's sum while held buttons persist until a
 * release or a reset.
 */
#include "plugins/dinput8drv/SDLMouse.h"

namespace {

// SDL button number -> device button index, -1 for none.
int buttonIndex(Uint8 sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
    }
}

}  // namespace

bool SDLMouse::isButtonDown(int n) const {
    if (!enabled_ || n < 0 || n >= kButtons) return false;
    return down_[static_cast<std::size_t>(n)];
}

int SDLMouse::axisDelta(int axis) const {
    if (!enabled_ || axis < 0 || axis >= static_cast<int>(delta_.size())) return 0;
    return delta_[static_cast<std::size_t>(axis)];
}

void SDLMouse::enable(bool on) {
    enabled_ = on;
    if (!on) reset();
}

void SDLMouse::handle(const SDL_Event& e) {
    if (!enabled_) return;
    switch (e.type) {
    case SDL_MOUSEMOTION:
        // Motion that SDL synthesizes from touch input is ignored, so only a real mouse moves the
        // deltas.
        if (e.motion.which == SDL_TOUCH_MOUSEID) return;
        delta_[0] += e.motion.xrel;
        delta_[1] += e.motion.yrel;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int b = buttonIndex(e.button.button);
        if (b >= 0) down_[static_cast<std::size_t>(b)] = e.type == SDL_MOUSEBUTTONDOWN;
        break;
    }
    case SDL_MOUSEWHEEL:
        // A flipped wheel reports y inverted; negating it keeps one sign for one physical
        // direction under either setting.
        delta_[2] += e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        break;
    default:
        break;
    }
}

void SDLMouse::reset() {
    down_.fill(false);
    delta_.fill(0);
}
