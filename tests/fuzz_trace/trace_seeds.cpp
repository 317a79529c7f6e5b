// Writes small mapc maps into a folder as seeds of the trace fuzzer: trace_seeds OUTDIR.
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/mapc/mapc.h"
#include "tests/support/MapText.h"

namespace {

}  // namespace

int main(int argc, char** argv) {
    // The one argument is the output folder; without it the tool prints its usage and exits with
    // 2.
    if (argc < 2) {
        std::fprintf(stderr, "usage: trace_seeds OUTDIR\n");
        return 2;
    }
    // Six boxes close a room: a floor slab from z -16 to 0, a ceiling from 256 to 272, and four
    // walls 16 thick, leaving an inside of -256..256 in x and y and 0..256 in z.
    const std::string room = maptext::Box({-272, -272, -16}, {272, 272, 0}, "base/wall") + maptext::Box({-272, -272, 256}, {272, 272, 272}, "base/wall") +
                             maptext::Box({-272, -272, 0}, {-256, 272, 256}, "base/wall") + maptext::Box({256, -272, 0}, {272, 272, 256}, "base/wall") +
                             maptext::Box({-256, -272, 0}, {256, -256, 256}, "base/wall") + maptext::Box({-256, 256, 0}, {256, 272, 256}, "base/wall");
    // The three seeds are the bare room; the room with a low block plus a phys_model brush entity;
    // and the room with a tall pillar, a trigger_multiple brush and a two-box func_static.
    const std::string maps[] = {
        "{\n\"classname\" \"worldspawn\"\n" + room + "}\n",
        "{\n\"classname\" \"worldspawn\"\n" + room + maptext::Box({-32, -32, 0}, {32, 32, 18}, "base/wall") + "}\n" +
            "{\n\"classname\" \"phys_model\"\n" + maptext::Box({64, 64, 0}, {96, 96, 32}, "base/wall") + "}\n",
        "{\n\"classname\" \"worldspawn\"\n" + room + maptext::Box({100, -100, 0}, {140, 100, 200}, "base/wall") + "}\n" +
            "{\n\"classname\" \"trigger_multiple\"\n" + maptext::Box({-100, -100, 0}, {-60, 100, 64}, "common/trigger") + "}\n" +
            "{\n\"classname\" \"func_static\"\n" + maptext::Box({-200, 0, 0}, {-150, 50, 40}, "base/wall") +
            maptext::Box({-200, 60, 0}, {-150, 110, 40}, "base/wall") + "}\n",
    };
    // n numbers the files seed0.bsp, seed1.bsp and so on, in the order of maps.
    int n = 0;
    for (const std::string& text : maps) {
        // The first map that fails to compile stops the tool with exit code 1; seeds written
        // before it stay in the folder.
        mapc::CompileResult r = mapc::MAPC_Compile(text);
        if (!r.ok) {
            std::fprintf(stderr, "trace_seeds: %s\n", r.error.c_str());
            return 1;
        }
        // The stream is a temporary, so the file is opened, written in binary mode and closed
        // within this one statement.
        std::ofstream(std::string(argv[1]) + "/seed" + std::to_string(n++) + ".bsp", std::ios::binary)
            .write(reinterpret_cast<const char*>(r.bsp.data()), static_cast<std::streamsize>(r.bsp.size()));
    }
    return 0;
}
