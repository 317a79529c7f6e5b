#include "BezierPatch.h"

#include <algorithm>
#include <cmath>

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

bool halfway(const BSPVertex& a, const BSPVertex& m, const BSPVertex& b) {
    constexpr float kPosition = 1e-3f, kCoordinate = 1e-5f;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(m.position[i] - 0.5f * (a.position[i] + b.position[i])) > kPosition) return false;
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 2; ++i)
            if (std::fabs(m.texcoord[t][i] - 0.5f * (a.texcoord[t][i] + b.texcoord[t][i])) > kCoordinate) return false;
    for (int i = 0; i < 4; ++i)
        if (std::abs(2 * int(m.color[i]) - int(a.color[i]) - int(b.color[i])) > 2) return false;
    return true;
}

}  // namespace

void patchStraightness(const BSPVertex* control, int width, int height, bool& alongRows, bool& alongColumns) {
    alongRows = alongColumns = false;
    if (!control || width < 3 || height < 3 || width % 2 == 0 || height % 2 == 0) return;
    auto at = [&](int row, int col) -> const BSPVertex& { return control[static_cast<std::size_t>(row) * width + col]; };
    alongRows = alongColumns = true;
    for (int r = 0; r < height && alongRows; ++r)
        for (int c = 0; c + 2 < width && alongRows; c += 2) alongRows = halfway(at(r, c), at(r, c + 1), at(r, c + 2));
    for (int c = 0; c < width && alongColumns; ++c)
        for (int r = 0; r + 2 < height && alongColumns; r += 2)
            alongColumns = halfway(at(r, c), at(r + 1, c), at(r + 2, c));
}

bool tessellatePatch(const BSPVertex* control, int width, int height, int segments,
                     std::vector<vok::video::Vertex>& vertices, std::vector<std::uint32_t>& indices) {
    return tessellatePatch(control, width, height, segments, segments, vertices, indices);
}

bool tessellatePatch(const BSPVertex* control, int width, int height, int segmentsX, int segmentsY,
                     std::vector<vok::video::Vertex>& vertices, std::vector<std::uint32_t>& indices) {
    if (!control || width < 3 || height < 3 || width % 2 == 0 || height % 2 == 0 || segmentsX < 1 ||
        segmentsX > 64 || segmentsY < 1 || segmentsY > 64)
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
