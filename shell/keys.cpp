/*
 * Holds, for each scan code, a key name, a bound command line and a console key code, and turns
 * key events into console input and bound commands. K_Init must run first: it clears the bindings,
 * copies each platform name cut to 31 bytes, registers bind and fills the console code table.
 * K_Event gives presses of codes below 128 to the console, then runs the key's binding.
 */
#include "shell/keys_internal.h"

#include <cstring>

#include "shell/cmd.h"
#include "shell/console.h"
#include "shell/keynames.h"
#include "vok/base/Log.h"

char keyNames[kNumScancodes][kKeyNameBytes];
std::string keyBindings[kNumScancodes];
unsigned char scancodeKeyCodes[kNumConsoleKeyCodes];

namespace {

void fillKeyCodes() {
    // Scan codes that get no entry below default to 32, the space code.
    std::memset(scancodeKeyCodes, 32, sizeof scancodeKeyCodes);
    auto run = [](int first, const char* codes) {
        for (int i = 0; codes[i]; ++i) scancodeKeyCodes[first + i] = static_cast<unsigned char>(codes[i]);
    };
    scancodeKeyCodes[1] = 27;
    run(2, "1234567890-=");
    scancodeKeyCodes[14] = 127;
    scancodeKeyCodes[15] = 9;
    run(16, "qwertyuiop[]");
    scancodeKeyCodes[28] = 13;
    scancodeKeyCodes[29] = 133;
    run(30, "asdfghjkl;'`");
    scancodeKeyCodes[42] = 134;
    scancodeKeyCodes[43] = '\\';
    run(44, "zxcvbnm,./");
    scancodeKeyCodes[54] = 134;
    scancodeKeyCodes[55] = '*';
    scancodeKeyCodes[56] = 132;
    scancodeKeyCodes[57] = 32;
    // F1 to F10 (scan codes 59 to 68) get console codes 135 to 144.
    for (int i = 0; i < 10; ++i) scancodeKeyCodes[59 + i] = static_cast<unsigned char>(135 + i);
    static const struct { int scancode; unsigned char code; } rest[] = {
        {71, 160}, {72, 161}, {73, 162}, {74, 173}, {75, 163}, {76, 164}, {77, 165}, {78, 174},
        {79, 166}, {80, 167}, {81, 168}, {82, 170}, {83, 171}, {87, 145}, {88, 146},
        {96, 169}, {97, 133}, {98, 172}, {99, 146}, {100, 132}, {101, 255},
        {102, 151}, {103, 128}, {104, 150}, {105, 130}, {106, 131}, {107, 152},
        {108, 129}, {109, 149}, {110, 147}, {111, 148}, {119, 255},
    };
    for (const auto& r : rest) scancodeKeyCodes[r.scancode] = r.code;
}

}  // namespace

void K_Init() {
    for (auto& binding : keyBindings) binding.clear();
    for (int sc = 0; sc < kNumScancodes; ++sc) {
        std::string name = K_PlatformKeyName(sc);
        // Names are cut to 31 bytes so that the terminator always fits.
        if (name.size() > kKeyNameBytes - 1) name.resize(kKeyNameBytes - 1);
        std::memset(keyNames[sc], 0, kKeyNameBytes);
        std::memcpy(keyNames[sc], name.data(), name.size());
    }
    C_AddCommand("bind", K_CmdBind);
    fillKeyCodes();
}

void K_CmdBind() {
    const int argc = C_Argc();
    if (argc < 3) {
        vok::base::logstream() << "Usage: bind key command\n";
        return;
    }
    // Words from index 2 on are joined with single spaces: "bind q say hi" binds "say hi" to the
    // key named q.
    std::string command = C_Argv(2).STLstring();
    for (int i = 3; i < argc; ++i) {
        command += ' ';
        command += C_Argv(i).STLstring();
    }
    const vok::base::String key = C_Argv(1);
    // The first scan code whose name matches wins, so of two keys that share a name only the lower
    // code can be bound.
    for (int sc = 0; sc < kNumScancodes; ++sc) {
        // A key without a name cannot be named, so an empty key name binds nothing.
        if (keyNames[sc][0] && vok::base::String(keyNames[sc]).compare(key, false)) {
            keyBindings[sc] = command;
            return;
        }
    }
}

const char* K_KeyName(int scancode) {
    return scancode >= 0 && scancode < kNumScancodes ? keyNames[scancode] : "";
}

void K_Event(int scancode, bool pressed) {
    if (scancode < 0 || scancode >= kNumScancodes) return;
    // Extended scan codes 128 to 255 give the console nothing but still run their bindings.
    if (pressed && scancode < kNumConsoleKeyCodes) C_KeyEvent(scancodeKeyCodes[scancode]);

    std::string line = keyBindings[scancode];
    // While the console is open, only a binding exactly equal to toggle_console runs.
    if (C_IsConsoleOpen() && line != "toggle_console") return;
    if (!line.empty()) {
        // A "+x" binding runs "+x" on press and "-x" on release, and a "-x" binding runs "+x" when
        // pressed. Bindings without a sign run only on press.
        if (line[0] == '+' && !pressed) line[0] = '-';
        else if (line[0] == '-' && pressed) line[0] = '+';
    }
    if (pressed || (!line.empty() && (line[0] == '+' || line[0] == '-'))) C_ExecuteLine(line);
}
