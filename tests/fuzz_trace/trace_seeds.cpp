// Writes small mapc maps into a folder as seeds of the trace fuzzer: trace_seeds OUTDIR.
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/mapc/mapc.h"

namespace {

std::string box(int x0, int y0, int z0, int x1, int y1, int z1, const char* tex) {
    auto side = [&](int ax, int ay, int az, int bx, int by, int bz, int cx, int cy, int cz) {
        return "( " + std::to_string(ax) + " " + std::to_string(ay) + " " + std::to_string(az) + " ) ( " +
               std::to_string(bx) + " " + std::to_string(by) + " " + std::to_string(bz) + " ) ( " + std::to_string(cx) +
               " " + std::to_string(cy) + " " + std::to_string(cz) + " ) " + tex + " 0 0 0 0.5 0.5 0 0 0\n";
    };
    return "{\n" + side(x0, y0, z0 + 1, x0, y0, z0, x0, y0 + 1, z0) + side(x1, y1 + 1, z1, x1, y1, z1, x1, y1, z1 + 1) +
           side(x0 + 1, y0, z0, x0, y0, z0, x0, y0, z0 + 1) + side(x1, y1, z1 + 1, x1, y1, z1, x1 + 1, y1, z1) +
           side(x0, y0 + 1, z0, x0, y0, z0, x0 + 1, y0, z0) + side(x1 + 1, y1, z1, x1, y1, z1, x1, y1 + 1, z1) + "}\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: trace_seeds OUTDIR\n");
        return 2;
    }
    const std::string room = box(-272, -272, -16, 272, 272, 0, "base/wall") + box(-272, -272, 256, 272, 272, 272, "base/wall") +
                             box(-272, -272, 0, -256, 272, 256, "base/wall") + box(256, -272, 0, 272, 272, 256, "base/wall") +
                             box(-256, -272, 0, 256, -256, 256, "base/wall") + box(-256, 256, 0, 256, 272, 256, "base/wall");
    const std::string maps[] = {
        "{\n\"classname\" \"worldspawn\"\n" + room + "}\n",
        "{\n\"classname\" \"worldspawn\"\n" + room + box(-32, -32, 0, 32, 32, 18, "base/wall") + "}\n" +
            "{\n\"classname\" \"phys_model\"\n" + box(64, 64, 0, 96, 96, 32, "base/wall") + "}\n",
        "{\n\"classname\" \"worldspawn\"\n" + room + box(100, -100, 0, 140, 100, 200, "base/wall") + "}\n" +
            "{\n\"classname\" \"trigger_multiple\"\n" + box(-100, -100, 0, -60, 100, 64, "common/trigger") + "}\n" +
            "{\n\"classname\" \"func_static\"\n" + box(-200, 0, 0, -150, 50, 40, "base/wall") +
            box(-200, 60, 0, -150, 110, 40, "base/wall") + "}\n",
    };
    int n = 0;
    for (const std::string& text : maps) {
        mapc::CompileResult r = mapc::MAPC_Compile(text);
        if (!r.ok) {
            std::fprintf(stderr, "trace_seeds: %s\n", r.error.c_str());
            return 1;
        }
        std::ofstream(std::string(argv[1]) + "/seed" + std::to_string(n++) + ".bsp", std::ios::binary)
            .write(reinterpret_cast<const char*>(r.bsp.data()), static_cast<std::streamsize>(r.bsp.size()));
    }
    return 0;
}
