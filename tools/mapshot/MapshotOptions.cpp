/*
 * Parses mapshot's command line into Options, reset to defaults first. Options and the two
 * positionals, MAPNAME and OUT.png, may come in any order. --pk3dir accumulates, while a later
 * --camera or --frames overwrites an earlier one. The first problem returns false with one message
 * in error and leaves out partly filled.
 */
#include "tools/mapshot/MapshotOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace mapshot {

namespace {

// Rejects empty text, trailing characters, overflow and non-finite values.
bool toFloat(const char* text, float& out) {
    char* end = nullptr;
    errno = 0;
    const float v = std::strtof(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace

bool parseOptions(int argc, const char* const* argv, Options& out, std::string& error) {
    out = Options();
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        // A null argv entry becomes an empty positional, which is later rejected as an empty name.
        const std::string arg = argv[i] ? argv[i] : "";
        // Checks that n more arguments follow; for example, with argc 4 and i 2, needs(1) holds
        // because 3 < 4.
        auto needs = [&](int n) {
            if (i + n < argc) return true;
            error = arg + " needs " + std::to_string(n) + (n == 1 ? " value" : " values");
            return false;
        };
        if (arg == "--pk3dir") {
            if (!needs(1)) return false;
            out.pk3dirs.push_back(argv[++i]);
        } else if (arg == "--camera") {
            if (!needs(5)) return false;
            for (int k = 0; k < 5; ++k) {
                if (!toFloat(argv[i + 1 + k], out.camera[k])) {
                    error = std::string("--camera: '") + argv[i + 1 + k] + "' is not a number";
                    return false;
                }
            }
            i += 5;
            out.haveCamera = true;
        } else if (arg == "--wireframe") {
            out.wireframe = true;
        } else if (arg == "--nofrustumculling") {
            out.frustumCulling = false;
        } else if (arg == "--notransparency") {
            out.transparency = false;
        } else if (arg == "--frames") {
            if (!needs(1)) return false;
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || errno == ERANGE || n < 1 || n > 1000000) {
                error = std::string("--frames: '") + argv[i] + "' is not a count from 1 to 1000000";
                return false;
            }
            out.frames = static_cast<int>(n);
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) {
        error = "expected MAPNAME and OUT.png";
        return false;
    }
    out.map = positional[0];
    out.output = positional[1];
    if (out.map.empty() || out.output.empty()) {
        error = "empty map or output name";
        return false;
    }
    return true;
}

}  // namespace mapshot
