// Fuzzes the configuration reader with arbitrary file contents, then writes the table back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/cmd.h"

// The paths carry the process id, so fuzzing processes running side by side each get their own
// pair of files; being static, they are built only once per process.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string base = "/tmp/fuzz_cfg_" + std::to_string(::getpid());
    static const std::string input = base + ".in", output = base + ".out";
    // Registers one exit handler, once per process, that removes both files when the process ends.
    static const bool cleanup = [] {
        std::atexit([] {
            std::remove(input.c_str());
            std::remove(output.c_str());
        });
        return true;
    }();
    (void)cleanup;

    // readCFGFile takes a path, so the input bytes go to a real file first; if the file can't be
    // opened, the run is skipped.
    std::FILE* fp = std::fopen(input.c_str(), "wb");
    if (!fp) return 0;
    if (size) std::fwrite(data, 1, size, fp);
    std::fclose(fp);

    // Only a file that reads back reaches the cvar lookups and the round trip of writing the table
    // and reading that output again.
    if (readCFGFile(input)) {
        int i = 0;
        bool b = false;
        vok::base::String s;
        C_GetCvarInt("fov", i);
        C_GetCvarBool("paused", b);
        C_GetCvarString("r_videodevice", s);
        writeCFGFile(output);
        readCFGFile(output);
    }
    return 0;
}
