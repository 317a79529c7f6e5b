/*
 * Implements a 4x4 float matrix stored as 16 values in m and used with row vectors: transformPoint
 * multiplies p by the matrix, so the translation sits in m[12] to m[14]. Rotations convert to and
 * from quaternions through the upper 3x3 block. inverted() uses cofactor expansion and returns
 * Matrix4f() when the determinant is zero or its reciprocal is not finite. Products compose left
 * to right, so p * (A * B) applies A first.
 */
#include "vok/math/Matrix4f.h"

#include <cmath>
#include <cstring>

namespace vok::math {

Matrix4f::Matrix4f(const float* values) { clone(values); }

Matrix4f& Matrix4f::setIdentity() {
    // The identity pattern is symmetric, so it is the same in either storage order.
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(m, identity, sizeof m);
    return *this;
}

Matrix4f& Matrix4f::clone(const Matrix4f& other) {
    if (&other != this) std::memcpy(m, other.m, sizeof m);
    return *this;
}

Matrix4f& Matrix4f::clone(const float* values) {
    if (!values) return setIdentity();
    // memmove tolerates values pointing into this matrix's own storage; a null pointer yields the
    // identity.
    std::memmove(m, values, sizeof m);
    return *this;
}

Matrix4f& Matrix4f::fromQuaternion(const vok::base::Float4& q) {
    return fromQuaternion(Quaternion(q.x, q.y, q.z, q.w));
}

Matrix4f& Matrix4f::fromQuaternion(const Quaternion& quat) {
    Quaternion q = quat;
    // Normalizing first keeps the result a pure rotation for a non-unit input; a zero or
    // non-finite q becomes Quaternion().
    q.normalize();
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    setIdentity();
    // Column i is the image of the i-th unit axis under q, so row i is the image under q's
    // inverse (row vectors: p * M).
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y - w * z);
    m[2] = 2 * (x * z + w * y);
    m[4] = 2 * (x * y + w * z);
    m[5] = 1 - 2 * (x * x + z * z);
    m[6] = 2 * (y * z - w * x);
    m[8] = 2 * (x * z - w * y);
    m[9] = 2 * (y * z + w * x);
    m[10] = 1 - 2 * (x * x + y * y);
    return *this;
}

Quaternion Matrix4f::toQuaternion() const {
    // The upper 3x3 block read as the column-vector rotation matrix of the quaternion.
    auto r = [this](int i, int j) { return m[i * 4 + j]; };
    const float trace = r(0, 0) + r(1, 1) + r(2, 2);
    Quaternion q;
    // Divides by a term built from the largest of w, x, y and z so s stays far from zero; e.g. the
    // identity has trace 3, giving s = 4, w = 1 and x = y = z = 0.
    if (trace > 0) {
        float s = std::sqrt(trace + 1.0f) * 2;
        q.w = 0.25f * s;
        q.x = (r(2, 1) - r(1, 2)) / s;
        q.y = (r(0, 2) - r(2, 0)) / s;
        q.z = (r(1, 0) - r(0, 1)) / s;
    } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
        float s = std::sqrt(1.0f + r(0, 0) - r(1, 1) - r(2, 2)) * 2;
        q.w = (r(2, 1) - r(1, 2)) / s;
        q.x = 0.25f * s;
        q.y = (r(0, 1) + r(1, 0)) / s;
        q.z = (r(0, 2) + r(2, 0)) / s;
    } else if (r(1, 1) > r(2, 2)) {
        float s = std::sqrt(1.0f + r(1, 1) - r(0, 0) - r(2, 2)) * 2;
        q.w = (r(0, 2) - r(2, 0)) / s;
        q.x = (r(0, 1) + r(1, 0)) / s;
        q.y = 0.25f * s;
        q.z = (r(1, 2) + r(2, 1)) / s;
    } else {
        float s = std::sqrt(1.0f + r(2, 2) - r(0, 0) - r(1, 1)) * 2;
        q.w = (r(1, 0) - r(0, 1)) / s;
        q.x = (r(0, 2) + r(2, 0)) / s;
        q.y = (r(1, 2) + r(2, 1)) / s;
        q.z = 0.25f * s;
    }
    // Normalizing absorbs rounding from the float arithmetic.
    return q.normalize();
}

Vector3f Matrix4f::transformPoint(const Vector3f& p) const {
    // Treats p as the row vector (x, y, z, 1); the last column m[3], m[7], m[11], m[15] is
    // ignored, so there is no perspective divide.
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
            p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

// Same as transformPoint but without m[12] to m[14], so directions are unaffected by translation.
Vector3f Matrix4f::transformVector(const Vector3f& v) const {
    return {v.x * m[0] + v.y * m[4] + v.z * m[8],
            v.x * m[1] + v.y * m[5] + v.z * m[9],
            v.x * m[2] + v.y * m[6] + v.z * m[10]};
}

// Row-by-column product on m[i*4+j]; with row vectors, p * (A * B) applies A and then B.
Matrix4f Matrix4f::operator*(const Matrix4f& b) const {
    Matrix4f r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += m[i * 4 + k] * b.m[k * 4 + j];
            r.m[i * 4 + j] = s;
        }
    return r;
}

Matrix4f Matrix4f::inverted() const {
    // Cofactor expansion; the formula holds for either storage order.
    const float* a = m;
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];

    // Expands along the first row using cofactors already computed, so the determinant costs only
    // four more multiplications.
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    const float invDet = 1.0f / det;
    // Checking invDet as well rejects a NaN determinant and tiny ones whose reciprocal overflows;
    // e.g. det = 1e-39 gives 1e39, which is past the float range and becomes infinity.
    if (det == 0.0f || !std::isfinite(invDet)) return Matrix4f();
    Matrix4f r;
    for (int i = 0; i < 16; ++i) r.m[i] = inv[i] * invDet;
    return r;
}

}  // namespace vok::math
