#include "vok/video/Mesh.h"

#include <cmath>

#include "vok/math/Vector3f.h"

namespace vok::video {

using math::Vector3f;

Mesh::Mesh(const base::String& name) : name_(name) {}

Mesh::~Mesh() = default;

std::vector<Submesh>& Mesh::editSubmeshes() {
    touch();
    return submeshes_;
}

void Mesh::clear() {
    submeshes_.clear();
    background_ = false;
    static_ = true;
    touch();
}

bool Mesh::empty() const { return triangleCount() == 0; }

std::size_t Mesh::vertexCount() const {
    std::size_t n = 0;
    for (const Submesh& s : submeshes_) n += s.vertices.size();
    return n;
}

std::size_t Mesh::triangleCount() const {
    std::size_t n = 0;
    for (const Submesh& s : submeshes_) n += s.indices.size() / 3;
    return n;
}

void Mesh::background(bool on) {
    background_ = on;
    touch();
}

void Mesh::transferFrom(const Mesh& source, bool staticGeometry) {
    if (&source != this) {
        submeshes_ = source.submeshes_;
        background_ = source.background_;
    }
    static_ = staticGeometry;
    touch();
}

namespace {

// One square-cornered face. The picture's right is `right` and its top is `up`; seen from the
// side its normal points to, the triangles wind counter-clockwise.
struct FaceLayout {
    Vector3f centre, right, up, normal;
    float halfRight, halfUp;
    float texInset;  // texture coordinates run from texInset to 1 - texInset
};

Vertex makeVertex(const Vector3f& p, const Vector3f& n, float s, float t) {
    Vertex v{};
    v.position[0] = p.x;
    v.position[1] = p.y;
    v.position[2] = p.z;
    v.normal[0] = n.x;
    v.normal[1] = n.y;
    v.normal[2] = n.z;
    v.texcoord[0] = s;
    v.texcoord[1] = t;
    for (unsigned char& c : v.color) c = 255;
    return v;
}

void addFace(Submesh& out, const FaceLayout& f) {
    const auto base = static_cast<std::uint32_t>(out.vertices.size());
    const float lo = f.texInset, hi = 1.0f - f.texInset;
    // Top left, top right, bottom right, bottom left; texture rows run from the top.
    const float corners[4][4] = {{-1, 1, lo, lo}, {1, 1, hi, lo}, {1, -1, hi, hi}, {-1, -1, lo, hi}};
    for (const auto& c : corners) {
        Vector3f p = f.centre + f.right * (c[0] * f.halfRight) + f.up * (c[1] * f.halfUp);
        out.vertices.push_back(makeVertex(p, f.normal, c[2], c[3]));
    }
    // (p1 - p0) x (p2 - p0) is -(right x up); pick the order that agrees with the normal.
    const bool flip = f.right.cross(f.up).dot(f.normal) > 0.0f;
    const std::uint32_t tri[6] = {0, 1, 2, 0, 2, 3};
    const std::uint32_t triFlipped[6] = {0, 2, 1, 0, 3, 2};
    for (std::uint32_t i : flip ? triFlipped : tri) out.indices.push_back(base + i);
}

float extentAlong(const Vector3f& axis, const Vector3f& half) {
    return std::fabs(axis.x) * half.x + std::fabs(axis.y) * half.y + std::fabs(axis.z) * half.z;
}

// Outward direction and picture top of each face. World axes are y up, and a viewer's right is
// up x forward, so a face seen along `forward` has its picture's right at up x forward.
struct FaceAxes {
    Vector3f outward, up;
};

// Sky faces in texture order. Quake III's sky (z up) puts _rt at +x, _bk at +y, _lf at -x,
// _ft at -y, _up at +z with its top towards -x and _dn at -z with its top towards +x; mapped
// into world space through (x, y, z) -> (-x, z, -y) that gives the directions below. Seen from
// inside, each picture is upright and unmirrored, so the art's edges meet.
const FaceAxes kSkyFaces[6] = {
    {{0, -1, 0}, {-1, 0, 0}},  // 0 _dn: below, top towards -x
    {{0, 1, 0}, {1, 0, 0}},    // 1 _up: above, top towards +x
    {{0, 0, -1}, {0, 1, 0}},   // 2 _bk: -z
    {{0, 0, 1}, {0, 1, 0}},    // 3 _ft: +z
    {{1, 0, 0}, {0, 1, 0}},    // 4 _lf: +x
    {{-1, 0, 0}, {0, 1, 0}},   // 5 _rt: -x
};

// Cube faces in the same order as the sky's.
const FaceAxes kCubeFaces[6] = {
    {{0, -1, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, -1}}, {{0, 0, -1}, {0, 1, 0}},
    {{0, 0, 1}, {0, 1, 0}},  {{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}},
};

FaceLayout faceFor(const FaceAxes& axes, const Vector3f& half, bool inward, float inset) {
    FaceLayout f;
    f.up = axes.up;
    // Seen from outside the viewer looks along -outward, from inside along +outward.
    Vector3f forward = inward ? axes.outward : -axes.outward;
    f.right = axes.up.cross(forward);
    f.normal = inward ? -axes.outward : axes.outward;
    f.centre = axes.outward * extentAlong(axes.outward, half);
    f.halfRight = extentAlong(f.right, half);
    f.halfUp = extentAlong(f.up, half);
    f.texInset = inset;
    return f;
}

Vector3f halfExtents(float w, float h, float d) {
    auto half = [](float v) { return std::isfinite(v) ? std::fabs(v) * 0.5f : 0.0f; };
    return {half(w), half(h), half(d)};
}

}  // namespace

void calculateCube(Mesh& mesh, float width, float height, float depth, bool inward, bool separateFaces) {
    mesh.clear();
    const Vector3f half = halfExtents(width, height, depth);
    std::vector<Submesh>& subs = mesh.editSubmeshes();
    subs.resize(separateFaces ? 6 : 1);
    for (int i = 0; i < 6; ++i) addFace(subs[separateFaces ? i : 0], faceFor(kCubeFaces[i], half, inward, 0.0f));
}

void calculateSkybox(Mesh& mesh, float width, float height, float depth) {
    mesh.clear();
    const Vector3f half = halfExtents(width, height, depth);
    std::vector<Submesh>& subs = mesh.editSubmeshes();
    subs.resize(6);
    // Half a texel of a 256 texture in from the edges, so filtering does not wrap round.
    const float inset = 1.0f / 512.0f;
    for (int i = 0; i < 6; ++i) addFace(subs[i], faceFor(kSkyFaces[i], half, true, inset));
    mesh.background(true);
}

void calculateTangentspace(Mesh&, int) {}

}  // namespace vok::video
