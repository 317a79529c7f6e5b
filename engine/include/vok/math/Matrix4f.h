// 4x4 float matrix, row-major, row-vector convention: p' = p * M. For a pose the upper 3x3
// block holds the rotation (rows are the local axes in the parent's space) and elements 12 to
// 14 the position.
#pragma once

#include "vok/base/Float4.h"
#include "vok/math/Quaternion.h"
#include "vok/math/Vector3f.h"

namespace vok::math {

struct Matrix4f {
    float m[16];

    Matrix4f() { setIdentity(); }
    explicit Matrix4f(const float* values);

    Matrix4f& setIdentity();
    Matrix4f& clone(const Matrix4f& other);
    Matrix4f& clone(const float* values);
    // Pose of a node whose rotation is the quaternion (x, y, z, w), translation zero: the block
    // is q's column-vector rotation matrix, so p * M == q.inverted().rotateVector(p).
    // toQuaternion is its inverse.
    Matrix4f& fromQuaternion(const vok::base::Float4& q);
    Matrix4f& fromQuaternion(const Quaternion& q);
    Quaternion toQuaternion() const;

    Vector3f translation() const { return {m[12], m[13], m[14]}; }
    void setTranslation(const Vector3f& t) { m[12] = t.x; m[13] = t.y; m[14] = t.z; }

    Vector3f transformPoint(const Vector3f& p) const;   // p * M with w = 1
    Vector3f transformVector(const Vector3f& v) const;  // v * M with w = 0
    Matrix4f operator*(const Matrix4f& b) const;        // this applied first, then b
    Matrix4f inverted() const;                          // general inverse (identity if singular)

    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
    float* data() { return m; }
    const float* data() const { return m; }
};

}  // namespace vok::math
