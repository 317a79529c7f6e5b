#pragma once

#include "vok/math/Vector3f.h"

namespace vok::math {

// Points p with normal . p == d.
struct Plane {
    Vector3f normal;
    float d = 0;

    Plane() = default;
    Plane(const Vector3f& n, float dist) : normal(n), d(dist) {}
    float distanceFromPlane(const Vector3f& p) const { return normal.dot(p) - d; }
};

}  // namespace vok::math
