// Fuzzes command lines: commands that read every token and nest further lines, cvar setting and
// showing, and the same bytes typed into the open console.
#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/cmd.h"
#include "shell/console.h"
#include "shell/console_internal.h"

namespace {

void readTokens() {
    std::size_t total = 0;
    for (int i = -1; i <= C_Argc(); ++i) total += C_Argv(i).length();
    (void)total;
}

int depth = 0;

// Runs its own arguments as a line again, a few levels deep.
void nest() {
    if (depth >= 4) return;
    std::string line;
    for (int i = 1; i < C_Argc(); ++i) line += C_Argv(i).STLstring() + " ";
    ++depth;
    C_ExecuteLine(line);
    --depth;
}

void registerMore() {
    if (C_Argc() > 1) C_AddCommand(C_Argv(1).STLstring().substr(0, 8), readTokens);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = [] {
        C_ResetConsoleText();
        C_AddCommand("+jump", readTokens);
        C_AddCommand("echo", readTokens);
        C_AddCommand("nest", nest);
        C_AddCommand("reg", registerMore);
        return true;
    }();
    (void)ready;

    readCFGFile("");  // empties the cvar table so it does not grow across runs
    const std::string line(reinterpret_cast<const char*>(data), size);
    C_ExecuteLine(line);

    if (size && (data[0] & 1)) {
        if (!C_IsConsoleOpen()) C_CmdToggleConsole();
        for (std::size_t i = 1; i < size; ++i) C_KeyEvent(data[i]);
        C_StepConsoleSlide();
    }
    return 0;
}
