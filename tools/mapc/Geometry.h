// Vectors, planes and convex windings in double precision.
#pragma once

#include <cmath>
#include <vector>

namespace mapc {

struct Vec3 {
    double x = 0, y = 0, z = 0;
    Vec3() = default;
    Vec3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator-() const { return {-x, -y, -z}; }
    Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
};

inline double MAPC_Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 MAPC_Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double MAPC_Length(const Vec3& a) { return std::sqrt(MAPC_Dot(a, a)); }

struct Plane {
    Vec3 normal;
    double dist = 0;
    double distanceTo(const Vec3& p) const { return MAPC_Dot(normal, p) - dist; }
};

using Winding = std::vector<Vec3>;

// Plane through three points with the normal (p0 - p1) x (p2 - p1), so that points given clockwise
// as seen from outside a brush give the outward normal. False for collinear or coincident points.
bool MAPC_PlaneFromPoints(const Vec3& p0, const Vec3& p1, const Vec3& p2, Plane& out);

// A square on the plane, larger than the world, wound clockwise as seen from the plane's front.
Winding MAPC_BaseWinding(const Plane& plane);

// The part of the winding behind the plane (points within epsilon count as on it); empty when
// fewer than three distinct points remain.
Winding MAPC_ClipWindingBack(const Winding& w, const Plane& plane, double epsilon);

double MAPC_WindingArea(const Winding& w);

}  // namespace mapc
