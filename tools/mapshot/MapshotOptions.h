// The command line of mapshot.
#pragma once

#include <string>
#include <vector>

namespace mapshot {

struct Options {
    std::vector<std::string> pk3dirs;
    bool haveCamera = false;
    float camera[5] = {0, 0, 0, 0, 0};  // x y z in world space, pitch and yaw in 1/100 radian
    bool wireframe = false;
    bool frustumCulling = true;
    bool transparency = true;
    int frames = 0;  // 0: one frame and no timing line
    std::string map, output;
};

constexpr const char* kUsage =
    "usage: mapshot [--pk3dir DIR]... [--camera X Y Z PITCH YAW] [--wireframe] [--frames N]\n"
    "               [--nofrustumculling] [--notransparency] MAPNAME OUT.png\n";

// Reads argv[1..argc); false with a reason in error for a line that does not fit the usage.
bool parseOptions(int argc, const char* const* argv, Options& out, std::string& error);

}  // namespace mapshot
