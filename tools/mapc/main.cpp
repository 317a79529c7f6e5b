// mapc [--basedir DIR] [--luxel UNITS] [--no-shadows] IN.map OUT.bsp
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/mapc/mapc.h"

namespace {
// Exit code 2 means a bad command line, including a bad --luxel; 1 means the compile failed.
int usage() {
    std::fprintf(stderr,
                 "usage: mapc [--basedir DIR] [--luxel UNITS] [--no-shadows] IN.map OUT.bsp\n"
                 "  --basedir DIR  read texture sizes from DIR/textures/... (.tga, .jpg, .png)\n"
                 "  --luxel UNITS  world units per lightmap texel (default 16)\n"
                 "  --no-shadows   light without brush shadows\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    mapc::CompileOptions options;
    std::string in, out;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option given as the last argument, without its value, falls through to the '-' branch
        // and prints usage.
        if (a == "--basedir" && i + 1 < argc) {
            options.textureSize = mapc::MAPC_TextureSizesFromDir(argv[++i]);
        } else if (a == "--luxel" && i + 1 < argc) {
            char* end = nullptr;
            double v = std::strtod(argv[++i], &end);
            // An empty value parses as 0 and NaN fails both comparisons, so the range test rejects
            // both.
            if (*end != '\0' || !(v >= 1 && v <= 1024)) {
                std::fprintf(stderr, "mapc: --luxel needs a number from 1 to 1024\n");
                return 2;
            }
            options.luxelSize = v;
        } else if (a == "--no-shadows") {
            options.shadows = false;
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else if (in.empty()) {
            in = a;
        } else if (out.empty()) {
            out = a;
        } else {
            return usage();
        }
    }
    if (in.empty() || out.empty()) return usage();
    std::string log;
    bool ok = mapc::MAPC_CompileFile(in, out, options, log);
    // The log is printed whether or not the compile succeeded.
    std::fputs(log.c_str(), stderr);
    return ok ? 0 : 1;
}
