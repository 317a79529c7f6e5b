/*
 * Keeps one entry per distinct plane: find snaps the input, searches nearby distance buckets for a
 * stored plane within tolerance, and otherwise appends the plane and its flip as a pair. Both
 * members of a pair share |dist|, so one bucket entry per pair, pointing at its even index, covers
 * both.
 */
#include "tools/mapc/PlaneTable.h"

#include <cmath>

namespace mapc {

namespace {
const double kNormalEpsilon = 1e-5;
const double kDistEpsilon = 0.01;

// When components tie in magnitude, the earlier axis wins.
bool positiveSide(const Vec3& n) {
    int axis = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(n[i]) > std::fabs(n[axis]) + 1e-12) axis = i;
    return n[axis] > 0;
}

bool same(const Plane& a, const Plane& b) {
    return std::fabs(a.normal.x - b.normal.x) < kNormalEpsilon && std::fabs(a.normal.y - b.normal.y) < kNormalEpsilon &&
           std::fabs(a.normal.z - b.normal.z) < kNormalEpsilon && std::fabs(a.dist - b.dist) < kDistEpsilon;
}
}  // namespace

// For example, normal (0.999995, 0.003, 0) becomes (1, 0, 0), and dist 63.996 becomes 64.
Plane PlaneTable::snap(const Plane& plane) {
    Plane p = plane;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(p.normal[i] - 1) < kNormalEpsilon || std::fabs(p.normal[i] + 1) < kNormalEpsilon) {
            double s = p.normal[i] > 0 ? 1 : -1;
            p.normal = Vec3();
            p.normal[i] = s;
            break;
        }
    }
    for (int i = 0; i < 3; ++i)
        if (p.normal[i] == 0) p.normal[i] = 0;  // no negative zeros
    double r = std::round(p.dist);
    if (std::fabs(p.dist - r) < kDistEpsilon) p.dist = r;
    if (p.dist == 0) p.dist = 0;
    return p;
}

int PlaneTable::find(const Plane& plane) {
    Plane p = snap(plane);
    long long bucket = static_cast<long long>(std::floor(std::fabs(p.dist)));
    // The neighbouring buckets are searched too, because tolerance crosses integer boundaries:
    // 2.995 and 3.004 fall in buckets 2 and 3.
    for (long long b = bucket - 1; b <= bucket + 1; ++b) {
        auto range = byDistance_.equal_range(b);
        for (auto it = range.first; it != range.second; ++it) {
            int even = it->second;
            if (same(planes_[even], p)) return even;
            if (same(planes_[even + 1], p)) return even + 1;
        }
    }
    Plane flip{-p.normal, -p.dist};
    for (int i = 0; i < 3; ++i)
        if (flip.normal[i] == 0) flip.normal[i] = 0;
    if (flip.dist == 0) flip.dist = 0;
    int even = static_cast<int>(planes_.size());
    bool pFirst = positiveSide(p.normal);
    planes_.push_back(pFirst ? p : flip);
    planes_.push_back(pFirst ? flip : p);
    byDistance_.emplace(bucket, even);
    return pFirst ? even : even + 1;
}

}  // namespace mapc
