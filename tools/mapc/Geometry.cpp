/*
 * Plane and winding helpers used by the compiler's brush clipping. A plane comes from three
 * points, and a square base winding on it is cut down by repeated back-side clipping. The area
 * helper then rejects slivers.
 */
#include "tools/mapc/Geometry.h"

namespace mapc {

namespace {
const double kBaseWindingSize = 262144.0;
}

bool MAPC_PlaneFromPoints(const Vec3& p0, const Vec3& p1, const Vec3& p2, Plane& out) {
    Vec3 n = MAPC_Cross(p0 - p1, p2 - p1);
    double len = MAPC_Length(n);
    double scale = MAPC_Length(p0 - p1) * MAPC_Length(p2 - p1);
    // Rejects points whose cross product is tiny relative to the edge lengths, which scales the
    // test to the brush's size; the negated comparisons also reject NaN.
    if (!(len > 1e-9 * scale) || !(len > 0) || !std::isfinite(len)) return false;
    out.normal = n * (1.0 / len);
    out.dist = MAPC_Dot(p0, out.normal);
    return true;
}

Winding MAPC_BaseWinding(const Plane& plane) {
    const Vec3& n = plane.normal;
    int axis = 0;
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(n[i]) > best) {
            best = std::fabs(n[i]);
            axis = i;
        }
    }
    // Uses the z axis as up unless the normal is mostly along z, so up is never parallel to the
    // normal and its length stays nonzero.
    Vec3 up = axis == 2 ? Vec3(1, 0, 0) : Vec3(0, 0, 1);
    up = up - n * MAPC_Dot(up, n);
    up = up * (1.0 / MAPC_Length(up));
    Vec3 right = MAPC_Cross(up, n);
    up = up * kBaseWindingSize;
    right = right * kBaseWindingSize;
    Vec3 c = n * plane.dist;
    return {c - right + up, c + right + up, c + right - up, c - right - up};
}

Winding MAPC_ClipWindingBack(const Winding& w, const Plane& plane, double epsilon) {
    Winding out;
    const size_t n = w.size();
    if (n == 0) return out;
    std::vector<double> d(n);
    for (size_t i = 0; i < n; ++i) d[i] = plane.distanceTo(w[i]);
    out.reserve(n + 2);
    for (size_t i = 0; i < n; ++i) {
        const Vec3& p = w[i];
        const Vec3& q = w[(i + 1) % n];
        double dp = d[i], dq = d[(i + 1) % n];
        if (dp <= epsilon) out.push_back(p);
        // New points are added only where an edge crosses from beyond -epsilon to beyond +epsilon;
        // points within epsilon are kept as they are.
        if ((dp < -epsilon && dq > epsilon) || (dp > epsilon && dq < -epsilon)) {
            // Fraction along the edge where the distance reaches zero: dp = 4 and dq = -12 give t
            // = 0.25.
            double t = dp / (dp - dq);
            Vec3 mid = p + (q - p) * t;
            // Axial planes cut exactly.
            for (int a = 0; a < 3; ++a) {
                if (plane.normal[a] == 1) mid[a] = plane.dist;
                else if (plane.normal[a] == -1) mid[a] = -plane.dist;
            }
            out.push_back(mid);
        }
    }
    // Drop points that coincide with their predecessor.
    Winding clean;
    clean.reserve(out.size());
    for (const Vec3& p : out) {
        if (!clean.empty() && MAPC_Length(p - clean.back()) < 1e-3) continue;
        clean.push_back(p);
    }
    while (clean.size() > 1 && MAPC_Length(clean.front() - clean.back()) < 1e-3) clean.pop_back();
    if (clean.size() < 3) clean.clear();
    return clean;
}

double MAPC_WindingArea(const Winding& w) {
    Vec3 total;
    // Sums fan triangle cross products from the first point; half the length of the sum is the
    // area of a planar polygon.
    for (size_t i = 2; i < w.size(); ++i) total = total + MAPC_Cross(w[i - 1] - w[0], w[i] - w[0]);
    return 0.5 * MAPC_Length(total);
}

}  // namespace mapc
