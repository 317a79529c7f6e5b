// .map source text for the fixtures of tests and benchmarks.
#pragma once

#include <sstream>
#include <string>

// One axis-aligned box brush from (x0, y0, z0) to (x1, y1, z1) in map axes, each side with the
// texture.
inline std::string boxBrush(double x0, double y0, double z0, double x1, double y1, double z1,
                            const std::string& texture = "base/wall") {
    std::ostringstream s;
    auto side = [&](double ax, double ay, double az, double bx, double by, double bz, double cx, double cy,
                    double cz) {
        s << "( " << ax << " " << ay << " " << az << " ) ( " << bx << " " << by << " " << bz << " ) ( " << cx << " "
          << cy << " " << cz << " ) " << texture << " 0 0 0 0.5 0.5 0 0 0\n";
    };
    s << "{\n";
    side(x0, y0, z0 + 1, x0, y0, z0, x0, y0 + 1, z0);
    side(x1, y1 + 1, z1, x1, y1, z1, x1, y1, z1 + 1);
    side(x0 + 1, y0, z0, x0, y0, z0, x0, y0, z0 + 1);
    side(x1, y1, z1 + 1, x1, y1, z1, x1 + 1, y1, z1);
    side(x0, y0 + 1, z0, x0, y0, z0, x0 + 1, y0, z0);
    side(x1 + 1, y1, z1, x1, y1, z1, x1, y1 + 1, z1);
    s << "}\n";
    return s.str();
}
