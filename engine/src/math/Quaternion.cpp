/*
 * Implements rotation quaternions in (x, y, z, w) order with w the scalar part: building from
 * Euler angles or from an axis and angle, the Hamilton product, inversion, vector rotation and
 * normalization. A zero or non-finite axis or length falls back to Quaternion().
 */
#include "vok/math/Quaternion.h"

#include <cmath>

namespace vok::math {

Quaternion& Quaternion::generateFromEulerAngles(float ax, float ay, float az) {
    // Angles are in radians and halved as the half-angle form needs; the product qz * qy * qx
    // applied to a vector rotates about x first, then y, then z.
    const Quaternion qx(std::sin(ax * 0.5f), 0, 0, std::cos(ax * 0.5f));
    const Quaternion qy(0, std::sin(ay * 0.5f), 0, std::cos(ay * 0.5f));
    const Quaternion qz(0, 0, std::sin(az * 0.5f), std::cos(az * 0.5f));
    *this = qz * qy * qx;
    return *this;
}

Quaternion& Quaternion::generateFromRotAxisAndAngle(const Vector3f& axis, float angle) {
    float len = axis.length();
    if (!(len > 0.0f) || !std::isfinite(len)) {
        *this = Quaternion();
        return *this;
    }
    // Dividing by len normalizes the axis in the same step, so a non-unit axis still gives a unit
    // quaternion.
    float s = std::sin(angle * 0.5f) / len;
    x = axis.x * s;
    y = axis.y * s;
    z = axis.z * s;
    w = std::cos(angle * 0.5f);
    return *this;
}

Quaternion Quaternion::inverted() const {
    // Returns the normalized conjugate, which equals the inverse when this quaternion has unit
    // length.
    Quaternion c(-x, -y, -z, w);
    return c.normalize();
}

Vector3f Quaternion::rotateVector(const Vector3f& v) const {
    // q v q* for a unit q, expanded: v + 2w (u x v) + 2 u x (u x v).
    const Vector3f u(x, y, z);
    const Vector3f t = u.cross(v) * 2.0f;
    return v + t * w + u.cross(t);
}

// Hamilton product; rotating with a * b applies b first and then a.
Quaternion Quaternion::operator*(const Quaternion& b) const {
    return {w * b.x + x * b.w + y * b.z - z * b.y,
            w * b.y + y * b.w + z * b.x - x * b.z,
            w * b.z + z * b.w + x * b.y - y * b.x,
            w * b.w - x * b.x - y * b.y - z * b.z};
}

float Quaternion::length() const { return std::sqrt(x * x + y * y + z * z + w * w); }

Quaternion& Quaternion::normalize() {
    float len = length();
    // The negated test also catches NaN, since every comparison with NaN is false.
    if (!(len > 0.0f) || !std::isfinite(len)) {
        *this = Quaternion();
    } else {
        x /= len;
        y /= len;
        z /= len;
        w /= len;
    }
    return *this;
}

}  // namespace vok::math
