// Shared helpers for the shell tests: a clean console and cvar table per test.
#pragma once

#include <cstring>
#include <string>

#include "shell/cmd.h"
#include "shell/console_internal.h"
#include "vok/base/Log.h"
#include "vok/base/Streamable.h"

inline void resetConsoleText() {
    std::memset(consoleLines, 0, sizeof consoleLines);
    std::memset(consoleInput, 0, sizeof consoleInput);
    consoleColumn = 0;
    consoleInputLength = 0;
    consoleVisible = 0;
    consoleScroll = 89;
    consoleSlide = -0.5f;
}

// Empties the cvar table: reading a file that does not exist clears it first.
inline void clearCvars() {
    vok::base::MemStreamable discard;
    vok::base::logstream(discard);
    readCFGFile("no/such/dir/none.cfg");
    vok::base::resetLogstream();
}

inline std::string line(int i) { return C_ConsoleLine(i); }

inline std::string cvar(const char* name) {
    vok::base::String value("<absent>");
    C_GetCvarString(name, value);
    return value.STLstring();
}
