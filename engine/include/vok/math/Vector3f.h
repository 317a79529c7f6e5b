// Single-precision 3-vector.
#pragma once

#include <cmath>

namespace vok::math {

struct Vector3f {
    float x = 0, y = 0, z = 0;

    Vector3f() = default;
    Vector3f(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    // Reads three consecutive floats from v, which must hold at least three.
    explicit Vector3f(const float* v) : x(v[0]), y(v[1]), z(v[2]) {}

    // Index 0, 1 and 2 give x, y and z, since the three floats lie next to each other.
    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }
    float* data() { return &x; }
    const float* data() const { return &x; }

    float length() const { return std::sqrt(x * x + y * y + z * z); }
    // Skips the square root, so it suits comparing distances: (3, 4, 0) gives 25 where length()
    // gives 5.
    float lengthSquared() const { return x * x + y * y + z * z; }
    // Normalizes in place (a zero vector stays zero) and returns the vector.
    Vector3f& normalize() {
        // For (3, 4, 0) the length is 5 and the result is (0.6, 0.8, 0).
        float l = length();
        if (l > 0.0f) { x /= l; y /= l; z /= l; }
        return *this;
    }
    float dot(const Vector3f& o) const { return x * o.x + y * o.y + z * o.z; }
    Vector3f cross(const Vector3f& o) const {
        // Right-handed: the x axis crossed with the y axis gives (0, 0, 1).
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }

    Vector3f& operator+=(const Vector3f& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector3f& operator-=(const Vector3f& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vector3f& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3f& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    Vector3f operator-() const { return {-x, -y, -z}; }
};

// The left operand is taken by value and the changed copy is returned, so neither argument is
// modified.
inline Vector3f operator+(Vector3f a, const Vector3f& b) { return a += b; }
inline Vector3f operator-(Vector3f a, const Vector3f& b) { return a -= b; }
inline Vector3f operator*(Vector3f a, float s) { return a *= s; }
inline Vector3f operator*(float s, Vector3f a) { return a *= s; }
inline Vector3f operator/(Vector3f a, float s) { return a /= s; }
// Each component is compared exactly, with no tolerance.
inline bool operator==(const Vector3f& a, const Vector3f& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline bool operator!=(const Vector3f& a, const Vector3f& b) { return !(a == b); }

}  // namespace vok::math
