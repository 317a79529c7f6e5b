// Deduplicated planes, stored in opposite pairs: plane 2k and 2k + 1 are each other's flip, and
// the even one's largest normal component is positive.
#pragma once

#include <unordered_map>
#include <vector>

#include "tools/mapc/Geometry.h"

namespace mapc {

class PlaneTable {
public:
    // Index of the plane, added (with its flip) when no stored plane is within tolerance.
    // Near-axial normals and near-integer distances are snapped first.
    int find(const Plane& plane);
    const Plane& operator[](int i) const { return planes_[i]; }
    const std::vector<Plane>& planes() const { return planes_; }
    int size() const { return static_cast<int>(planes_.size()); }

    static Plane snap(const Plane& plane);

private:
    std::vector<Plane> planes_;
    std::unordered_multimap<long long, int> byDistance_;  // bucket of |dist| -> even index
};

}  // namespace mapc
