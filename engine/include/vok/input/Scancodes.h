// Translation between SDL scancodes (USB HID usage ids, the SDL_Scancode values as plain ints)
// and PC scan code set 1 as the input server reports keys: extended (E0-prefixed) keys are
// 0x80 | code, e.g. right Ctrl 0x9D, arrow up 0xC8, keypad Enter 0x9C; Pause is 0xC5.
#pragma once

#include <cstddef>

namespace vok::input {

struct ScancodePair {
    int sdl;
    int set1;
};

// Set-1 code of an SDL scancode; 0 when the key has none.
int sdlScancodeToSet1(int sdlScancode);
// SDL scancode of a set-1 code (0..255); 0 when no key has that code.
int set1ToSdlScancode(int set1);

// The one-to-one table behind both functions, in SDL scancode order.
const ScancodePair* scancodeTable(std::size_t& count);

}  // namespace vok::input
