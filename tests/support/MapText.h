// .map source text for the fixtures of tests and benchmarks: brush sides, boxes, rooms and
// entities, in map axes (z up).
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace maptext {

struct V { double x, y, z; };

// One brush side line through three points given as the map format wants them.
inline std::string Side(V p0, V p1, V p2, const std::string& tex, const std::string& proj = "0 0 0 0.5 0.5") {
    std::ostringstream s;
    s << "( " << p0.x << " " << p0.y << " " << p0.z << " ) ( " << p1.x << " " << p1.y << " " << p1.z << " ) ( "
      << p2.x << " " << p2.y << " " << p2.z << " ) " << tex << " " << proj << " 0 0 0\n";
    return s.str();
}

// An axis-aligned box brush; faces[i] overrides the texture of the side -x, +x, -y, +y, -z, +z.
inline std::string Box(V lo, V hi, const std::string& tex = "base/wall", std::vector<std::string> faces = {}) {
    auto t = [&](int i) { return i < static_cast<int>(faces.size()) && !faces[i].empty() ? faces[i] : tex; };
    // Points p1 (a corner on the side), p0 = p1 + u, p2 = p1 + v with u x v the outward normal.
    std::string s = "{\n";
    s += Side({lo.x, lo.y, lo.z + 1}, {lo.x, lo.y, lo.z}, {lo.x, lo.y + 1, lo.z}, t(0));      // -x: u=z, v=y
    s += Side({hi.x, hi.y + 1, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, hi.z + 1}, t(1));      // +x: u=y, v=z
    s += Side({lo.x + 1, lo.y, lo.z}, {lo.x, lo.y, lo.z}, {lo.x, lo.y, lo.z + 1}, t(2));      // -y: u=x, v=z
    s += Side({hi.x, hi.y, hi.z + 1}, {hi.x, hi.y, hi.z}, {hi.x + 1, hi.y, hi.z}, t(3));      // +y: u=z, v=x
    s += Side({lo.x, lo.y + 1, lo.z}, {lo.x, lo.y, lo.z}, {lo.x + 1, lo.y, lo.z}, t(4));      // -z: u=y, v=x
    s += Side({hi.x + 1, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y + 1, hi.z}, t(5));      // +z: u=x, v=y
    return s + "}\n";
}

inline std::string Entity(const std::vector<std::pair<std::string, std::string>>& keys,
                          const std::string& brushes = "") {
    std::string s = "{\n";
    for (const auto& kv : keys) s += "\"" + kv.first + "\" \"" + kv.second + "\"\n";
    return s + brushes + "}\n";
}

// A closed room: six wall brushes of thickness 16 around the inside lo..hi.
inline std::string Room(V lo, V hi, const std::string& tex = "base/wall") {
    const double t = 16;
    return Box({lo.x - t, lo.y - t, lo.z - t}, {hi.x + t, hi.y + t, lo.z}, tex) +   // floor
           Box({lo.x - t, lo.y - t, hi.z}, {hi.x + t, hi.y + t, hi.z + t}, tex) +   // ceiling
           Box({lo.x - t, lo.y - t, lo.z}, {lo.x, hi.y + t, hi.z}, tex) +           // -x wall
           Box({hi.x, lo.y - t, lo.z}, {hi.x + t, hi.y + t, hi.z}, tex) +           // +x wall
           Box({lo.x, lo.y - t, lo.z}, {hi.x, lo.y, hi.z}, tex) +                   // -y wall
           Box({lo.x, hi.y, lo.z}, {hi.x, hi.y + t, hi.z}, tex);                    // +y wall
}

}  // namespace maptext
