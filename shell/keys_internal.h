// State of the key module, shared by keys.cpp and its tests. Not for other modules.
#pragma once

#include <string>

#include "shell/keys.h"

constexpr int kNumScancodes = 256;
constexpr int kKeyNameBytes = 32;
constexpr int kNumConsoleKeyCodes = 128;

// The platform's name of each scan code (zero-terminated, at most 31 bytes; empty: no name).
extern char keyNames[kNumScancodes][kKeyNameBytes];
// The command line bound to each scan code; empty means unbound.
extern std::string keyBindings[kNumScancodes];
// The console key code of scan codes 0 to 127 (US layout characters, 128+ for other keys).
// Scan codes 128 to 255 (extended keys) give the console nothing.
extern unsigned char scancodeKeyCodes[kNumConsoleKeyCodes];

void K_CmdBind();
