#include "BezierPatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace vok::scene {

namespace {

// The attributes of a vertex as plain floats, for interpolation.
struct Attr {
    float v[13];  // position 3, normal 3, texcoord 2, lmcoord 2, colour 3 (alpha kept apart)
    float alpha;
};

Attr fromControl(const BSPVertex& c) {
    Attr a;
    a.v[0] = c.position.x;
    a.v[1] = c.position.y;
    a.v[2] = c.position.z;
    a.v[3] = c.normal.x;
    a.v[4] = c.normal.y;
    a.v[5] = c.normal.z;
    a.v[6] = c.texcoord[0][0];
    a.v[7] = c.texcoord[0][1];
    a.v[8] = c.texcoord[1][0];
    a.v[9] = c.texcoord[1][1];
    a.v[10] = c.color[0];
    a.v[11] = c.color[1];
    a.v[12] = c.color[2];
    a.alpha = c.color[3];
    return a;
}

// The quadratic bezier at parameter i / n, with the weights taken from i and n - i so that
// reversing the control points (i -> n - i) swaps the outer weights exactly; the outer terms
// are summed first, which makes the result independent of the direction.
Attr curve(const Attr& p0, const Attr& p1, const Attr& p2, int i, int n) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    const float s = static_cast<float>(n - i) / static_cast<float>(n);
    const float w0 = s * s, w1 = 2.0f * (s * t), w2 = t * t;
    Attr r;
    for (int k = 0; k < 13; ++k) r.v[k] = (w0 * p0.v[k] + w2 * p2.v[k]) + w1 * p1.v[k];
    r.alpha = (w0 * p0.alpha + w2 * p2.alpha) + w1 * p1.alpha;
    return r;
}

unsigned char toByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<unsigned char>(std::lround(v));
}

vok::video::Vertex toVertex(const Attr& a) {
    vok::video::Vertex out;
    for (int k = 0; k < 3; ++k) out.position[k] = a.v[k];
    float len = std::sqrt(a.v[3] * a.v[3] + a.v[4] * a.v[4] + a.v[5] * a.v[5]);
    for (int k = 0; k < 3; ++k) out.normal[k] = len > 0.0f ? a.v[3 + k] / len : 0.0f;
    out.texcoord[0] = a.v[6];
    out.texcoord[1] = a.v[7];
    out.lmcoord[0] = a.v[8];
    out.lmcoord[1] = a.v[9];
    for (int k = 0; k < 3; ++k) out.color[k] = toByte(a.v[10 + k]);
    out.color[3] = toByte(a.alpha);
    return out;
}

}  // namespace

namespace {

bool isPatchSize(int width, int height) { return width >= 3 && height >= 3 && width % 2 == 1 && height % 2 == 1; }

const BSPVertex& gridAt(const PatchGrid& g, int row, int col) {
    return g.control[static_cast<std::size_t>(row) * g.width + col];
}

// A quadratic through a, m, b strays from the chords of n equal steps by at most
// |a - 2m + b| / (4 n^2): the fewest steps that keep it within tolerance, kPatchSegments when
// none up to that do (or the bend is not finite).
int stepsFor(float bend, float tolerance) {
    if (!(bend <= 4.0f * tolerance * kPatchSegments * kPatchSegments)) return kPatchSegments;
    int n = 1;
    while (bend > 4.0f * tolerance * n * n) ++n;
    return n;
}

// Texture coordinates within a texel of a 256-texel image, lightmap coordinates within half a
// texel of a 128-texel lightmap, colours within 2 of 255.
constexpr float kTexcoordTolerance = 1.0f / 256.0f, kLightmapTolerance = 0.5f / 128.0f, kColourTolerance = 2.0f;

int spanSteps(const PatchGrid& g, const BSPVertex& a, const BSPVertex& m, const BSPVertex& b, float tolerance) {
    int n = stepsFor((a.position - m.position * 2.0f + b.position).length(), tolerance);
    for (int i = 0; i < 2; ++i) {
        n = std::max(n, stepsFor(std::fabs(a.texcoord[0][i] - 2.0f * m.texcoord[0][i] + b.texcoord[0][i]),
                                 kTexcoordTolerance));
        if (g.lightmapCoords)
            n = std::max(n, stepsFor(std::fabs(a.texcoord[1][i] - 2.0f * m.texcoord[1][i] + b.texcoord[1][i]),
                                     kLightmapTolerance));
    }
    if (g.colours)
        for (int i = 0; i < 4; ++i)
            n = std::max(n, stepsFor(static_cast<float>(std::abs(int(a.color[i]) - 2 * int(m.color[i]) + int(b.color[i]))),
                                     kColourTolerance));
    return n;
}

int directionSegments(const PatchGrid& g, bool alongRows, float tolerance) {
    const int lines = alongRows ? g.height : g.width, length = alongRows ? g.width : g.height;
    auto at = [&](int line, int k) -> const BSPVertex& { return alongRows ? gridAt(g, line, k) : gridAt(g, k, line); };
    int n = 1;
    for (int l = 0; l < lines; ++l)
        for (int k = 0; k + 2 < length; k += 2) n = std::max(n, spanSteps(g, at(l, k), at(l, k + 1), at(l, k + 2), tolerance));
    return n;
}

// The positions of an edge span, the same whichever way round it is read.
struct SpanKey {
    float p[9];
    bool operator==(const SpanKey& o) const { return std::memcmp(p, o.p, sizeof(p)) == 0; }
};

struct SpanHash {
    std::size_t operator()(const SpanKey& k) const {
        std::uint32_t bits[9];
        std::memcpy(bits, k.p, sizeof(bits));
        std::size_t h = 1469598103934665603ull;
        for (std::uint32_t b : bits) h = (h ^ b) * 1099511628211ull;
        return h;
    }
};

SpanKey spanKey(const BSPVertex& a, const BSPVertex& m, const BSPVertex& b) {
    // -0 and 0 are one position.
    auto coords = [](const vok::math::Vector3f& v, float* out) {
        out[0] = v.x == 0.0f ? 0.0f : v.x;
        out[1] = v.y == 0.0f ? 0.0f : v.y;
        out[2] = v.z == 0.0f ? 0.0f : v.z;
    };
    SpanKey k;
    coords(a.position, k.p);
    coords(m.position, k.p + 3);
    coords(b.position, k.p + 6);
    std::uint32_t first[3], last[3];
    std::memcpy(first, k.p, sizeof(first));
    std::memcpy(last, k.p + 6, sizeof(last));
    if (std::lexicographical_compare(last, last + 3, first, first + 3))
        for (int i = 0; i < 3; ++i) std::swap(k.p[i], k.p[6 + i]);
    return k;
}

int findRoot(std::vector<int>& parent, int x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
}

}  // namespace

std::vector<PatchSegments> patchSegments(const std::vector<PatchGrid>& grids, float tolerance) {
    // One node per patch and direction (2i along the rows, 2i + 1 down the columns).
    std::vector<int> parent(grids.size() * 2), need(grids.size() * 2, 0);
    for (std::size_t n = 0; n < parent.size(); ++n) parent[n] = static_cast<int>(n);
    std::unordered_map<SpanKey, int, SpanHash> owner;
    auto join = [&](int node, const BSPVertex& a, const BSPVertex& m, const BSPVertex& b) {
        auto [it, fresh] = owner.emplace(spanKey(a, m, b), node);
        if (!fresh) parent[findRoot(parent, node)] = findRoot(parent, it->second);
    };
    for (std::size_t i = 0; i < grids.size(); ++i) {
        const PatchGrid& g = grids[i];
        if (!g.control || !isPatchSize(g.width, g.height)) continue;
        const int rows = static_cast<int>(2 * i), columns = rows + 1;
        need[rows] = directionSegments(g, true, tolerance);
        need[columns] = directionSegments(g, false, tolerance);
        for (int r : {0, g.height - 1})
            for (int c = 0; c + 2 < g.width; c += 2) join(rows, gridAt(g, r, c), gridAt(g, r, c + 1), gridAt(g, r, c + 2));
        for (int c : {0, g.width - 1})
            for (int r = 0; r + 2 < g.height; r += 2)
                join(columns, gridAt(g, r, c), gridAt(g, r + 1, c), gridAt(g, r + 2, c));
    }
    std::vector<int> groupNeed(parent.size(), 0);
    for (std::size_t n = 0; n < parent.size(); ++n) {
        int& g = groupNeed[findRoot(parent, static_cast<int>(n))];
        g = std::max(g, need[n]);
    }
    std::vector<PatchSegments> out(grids.size());
    for (std::size_t i = 0; i < grids.size(); ++i) {
        if (need[2 * i] == 0) continue;
        out[i].alongRows = groupNeed[findRoot(parent, static_cast<int>(2 * i))];
        out[i].alongColumns = groupNeed[findRoot(parent, static_cast<int>(2 * i + 1))];
    }
    return out;
}

bool tessellatePatch(const BSPVertex* control, int width, int height, int segments,
                     std::vector<vok::video::Vertex>& vertices, std::vector<std::uint32_t>& indices) {
    return tessellatePatch(control, width, height, segments, segments, vertices, indices);
}

bool tessellatePatch(const BSPVertex* control, int width, int height, int segmentsX, int segmentsY,
                     std::vector<vok::video::Vertex>& vertices, std::vector<std::uint32_t>& indices) {
    if (!control || !isPatchSize(width, height) || segmentsX < 1 || segmentsX > 64 || segmentsY < 1 || segmentsY > 64)
        return false;
    const int px = (width - 1) / 2, py = (height - 1) / 2;
    const std::size_t gw = static_cast<std::size_t>(px) * segmentsX + 1;
    const std::size_t gh = static_cast<std::size_t>(py) * segmentsY + 1;
    const std::size_t base = vertices.size();
    if (base + gw * gh > 0xffffffffu) return false;

    std::vector<Attr> ctrl(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < ctrl.size(); ++i) ctrl[i] = fromControl(control[i]);
    auto at = [&](int row, int col) -> const Attr& {
        return ctrl[static_cast<std::size_t>(row) * width + col];
    };

    vertices.reserve(base + gw * gh);
    for (std::size_t gy = 0; gy < gh; ++gy) {
        // The sub-patch row and the step inside it; the last grid row belongs to the last one.
        const int sy = std::min(static_cast<int>(gy / segmentsY), py - 1);
        const int j = static_cast<int>(gy) - sy * segmentsY;
        for (std::size_t gx = 0; gx < gw; ++gx) {
            const int sx = std::min(static_cast<int>(gx / segmentsX), px - 1);
            const int i = static_cast<int>(gx) - sx * segmentsX;
            // Down the three columns first, then across.
            Attr col[3];
            for (int c = 0; c < 3; ++c)
                col[c] = curve(at(2 * sy, 2 * sx + c), at(2 * sy + 1, 2 * sx + c), at(2 * sy + 2, 2 * sx + c),
                               j, segmentsY);
            vertices.push_back(toVertex(curve(col[0], col[1], col[2], i, segmentsX)));
        }
    }

    // Two triangles per grid cell; the winding is chosen by a vote of the cells against the
    // interpolated normals, so the patch faces the way its control normals say.
    const std::size_t first = indices.size();
    double vote = 0.0;
    for (std::size_t gy = 0; gy + 1 < gh; ++gy) {
        for (std::size_t gx = 0; gx + 1 < gw; ++gx) {
            const std::uint32_t a = static_cast<std::uint32_t>(base + gy * gw + gx);
            const std::uint32_t b = a + 1;
            const std::uint32_t c = static_cast<std::uint32_t>(a + gw);
            const std::uint32_t d = c + 1;
            const std::uint32_t tri[6] = {a, c, b, b, c, d};
            for (int t = 0; t < 6; t += 3) {
                const auto& p0 = vertices[tri[t]];
                const auto& p1 = vertices[tri[t + 1]];
                const auto& p2 = vertices[tri[t + 2]];
                vok::math::Vector3f e1(p1.position[0] - p0.position[0], p1.position[1] - p0.position[1],
                                       p1.position[2] - p0.position[2]);
                vok::math::Vector3f e2(p2.position[0] - p0.position[0], p2.position[1] - p0.position[1],
                                       p2.position[2] - p0.position[2]);
                vok::math::Vector3f n(p0.normal[0] + p1.normal[0] + p2.normal[0],
                                      p0.normal[1] + p1.normal[1] + p2.normal[1],
                                      p0.normal[2] + p1.normal[2] + p2.normal[2]);
                const float side = e1.cross(e2).dot(n);
                if (side > 0.0f) vote += 1.0;
                else if (side < 0.0f) vote -= 1.0;
            }
            indices.insert(indices.end(), tri, tri + 6);
        }
    }
    // The map's polygons have cross(v1 - v0, v2 - v0) along their normal.
    if (vote < 0.0)
        for (std::size_t k = first; k < indices.size(); k += 3) std::swap(indices[k + 1], indices[k + 2]);
    return true;
}

}  // namespace vok::scene
