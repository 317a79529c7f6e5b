// Patch tessellation: shared edges without cracks, winding, segment counts by the bend and
// across shared edges, and sizes that are no patch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "BezierPatch.h"

using vok::math::Vector3f;
using vok::scene::BSPVertex;
using vok::scene::kPatchSegments;
using vok::scene::PatchGrid;
using vok::scene::PatchSegments;
using vok::scene::patchSegments;
using vok::scene::tessellatePatch;
using vok::video::Vertex;

namespace {

BSPVertex point(float x, float y, float z) {
    BSPVertex v{};
    v.position = Vector3f(x, y, z);
    v.normal = Vector3f(0, 1, 0);
    v.texcoord[0][0] = x * 0.01f;
    v.texcoord[0][1] = z * 0.01f;
    v.color[0] = v.color[1] = v.color[2] = v.color[3] = 255;
    return v;
}

bool sameBits(const Vertex& a, const Vertex& b) {
    return std::memcmp(a.position, b.position, sizeof a.position) == 0 &&
           std::memcmp(a.texcoord, b.texcoord, sizeof a.texcoord) == 0;
}

// Curved edges shared by two 3x3 patches that lie on either side: A has the edge as its last
// row, B as its first column, stored the other way round. Awkward coordinates and segment
// counts make any order-dependent rounding show.
TEST(BezierPatch, SharedEdgeGivesIdenticalVerticesBothWays) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> coord(-3000.0f, 3000.0f);
    auto random = [&] { return point(coord(rng), coord(rng), coord(rng)); };
    int compared = 0;
    for (int trial = 0; trial < 50; ++trial) {
        const BSPVertex e0 = random(), e1 = random(), e2 = random();
        const std::vector<BSPVertex> a = {random(), random(), random(), random(), random(), random(), e0, e1, e2};
        const std::vector<BSPVertex> b = {e2, random(), random(), e1, random(), random(), e0, random(), random()};
        for (const int n : {vok::scene::kPatchSegments, 7}) {
            std::vector<Vertex> va, vb;
            std::vector<std::uint32_t> ia, ib;
            ASSERT_TRUE(tessellatePatch(a.data(), 3, 3, n, va, ia));
            ASSERT_TRUE(tessellatePatch(b.data(), 3, 3, n, vb, ib));
            ASSERT_EQ(va.size(), static_cast<std::size_t>((n + 1) * (n + 1)));
            for (int k = 0; k <= n; ++k) {
                const Vertex& onA = va[static_cast<std::size_t>(n * (n + 1) + k)];    // last row, left to right
                const Vertex& onB = vb[static_cast<std::size_t>((n - k) * (n + 1))];  // first column, bottom up
                EXPECT_TRUE(sameBits(onA, onB)) << "trial " << trial << " segments " << n << " vertex " << k;
                ++compared;
            }
            // The edge ends at its end control points.
            EXPECT_EQ(va[n * (n + 1)].position[0], e0.position.x);
            EXPECT_EQ(va[n * (n + 1) + n].position[2], e2.position.z);
        }
    }
    EXPECT_EQ(compared, 50 * (vok::scene::kPatchSegments + 1 + 8));
}

TEST(BezierPatch, SubPatchesShareTheirSeamAndFaceTheirNormals) {
    // 5x3 control points: two sub-patches side by side in the y = 0 plane, normals up.
    std::vector<BSPVertex> grid;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) grid.push_back(point(25.0f * c, 0, 50.0f * r));
    for (const float ny : {1.0f, -1.0f}) {
        for (BSPVertex& v : grid) v.normal = Vector3f(0, ny, 0);
        std::vector<Vertex> v;
        std::vector<std::uint32_t> idx;
        const int n = 4;
        ASSERT_TRUE(tessellatePatch(grid.data(), 5, 3, n, v, idx));
        EXPECT_EQ(v.size(), static_cast<std::size_t>((2 * n + 1) * (n + 1)));  // one seam column
        EXPECT_EQ(idx.size(), static_cast<std::size_t>(2 * n * n * 6));
        for (std::size_t k = 0; k < idx.size(); k += 3) {
            ASSERT_LT(idx[k + 2], v.size());
            const Vector3f p0(v[idx[k]].position), p1(v[idx[k + 1]].position), p2(v[idx[k + 2]].position);
            // Wound like the map's polygons: cross(p1 - p0, p2 - p0) along the normal.
            EXPECT_GT((p1 - p0).cross(p2 - p0).y * ny, 0.0f);
        }
    }
}

// A 5x3 grid: rows along x, columns along z; y bends the rows (bendRows) or the columns.
std::vector<BSPVertex> grid5x3(bool bendRows, bool bendColumns) {
    std::vector<BSPVertex> g;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c)
            g.push_back(point(10.0f * c, (bendRows && c % 2 ? 7.0f : 0.0f) + (bendColumns && r == 1 ? 5.0f : 0.0f), 10.0f * r));
    return g;
}

// Segment counts below are worked out for a tolerance of one world unit.
constexpr float kUnit = 1.0f;

TEST(BezierPatch, SegmentsFollowTheBend) {
    struct Case {
        const char* what;
        std::vector<BSPVertex> grid;
        int rows, columns;
        bool lightmapCoords = false, colours = false;
    };
    auto rowsBentBy = [](float y) {
        std::vector<BSPVertex> g = grid5x3(false, false);
        for (int r = 0; r < 3; ++r) g[r * 5 + 3].position.y = y;
        return g;
    };
    std::vector<BSPVertex> texture = grid5x3(false, false), lightmap = texture, shaded = texture;
    for (int r = 0; r < 3; ++r) texture[r * 5 + 1].texcoord[0][0] += 0.05f;
    for (int r = 0; r < 3; ++r) lightmap[r * 5 + 1].texcoord[1][1] += 0.01f;
    for (int c = 0; c < 5; ++c) shaded[5 + c].color[0] = 100;
    const Case cases[] = {
        {"flat", grid5x3(false, false), 1, 1},
        {"rows bent: 14 units over a span", grid5x3(true, false), 2, 1},
        {"columns bent: 10 units", grid5x3(false, true), 1, 2},
        {"both bent", grid5x3(true, true), 2, 2},
        {"36 units: three segments stray exactly one unit", rowsBentBy(18.0f), 3, 1},
        {"37 units: four", rowsBentBy(18.5f), 4, 1},
        {"bent beyond what the most segments keep within a unit", rowsBentBy(300.0f), kPatchSegments, 1},
        {"not finite", rowsBentBy(std::nanf("")), kPatchSegments, kPatchSegments},
        {"flat, the texture bent by 0.1 along the rows", texture, 3, 1},
        {"the lightmap coordinates bent by 0.02, drawn", lightmap, 2, 1, true},
        {"the same, drawn without its lightmap", lightmap, 1, 1},
        {"the middle row darker, drawn with its colours", shaded, 1, 7, false, true},
        {"the same, colours not drawn", shaded, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto s = patchSegments({PatchGrid{c.grid.data(), 5, 3, c.lightmapCoords, c.colours}}, kUnit);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].alongRows, c.rows);
        EXPECT_EQ(s[0].alongColumns, c.columns);
    }
    const std::vector<BSPVertex> g = grid5x3(true, false);
    const auto none = patchSegments({PatchGrid{g.data(), 4, 3}, PatchGrid{nullptr, 5, 3}});
    for (const PatchSegments& s : none) EXPECT_EQ(s.alongRows + s.alongColumns, 0);

    // Two sub-patches along the rows, one down the columns: (2 * 8 + 1) x (1 * 1 + 1) vertices.
    std::vector<Vertex> v;
    std::vector<std::uint32_t> idx;
    ASSERT_TRUE(tessellatePatch(g.data(), 5, 3, 8, 1, v, idx));
    EXPECT_EQ(v.size(), 17u * 2u);
    EXPECT_EQ(idx.size(), 16u * 6u);
    EXPECT_FLOAT_EQ(v[17].position[2], 20.0f);  // the second grid row is the last control row
}

// A is flat; B continues it across A's last row (stored the other way round) and bulges
// behind it; C lies apart with a gentle bend. A takes B's count along the shared edge, so
// both give the same vertices there; C keeps its own.
TEST(BezierPatch, PatchesSharingAnEdgeAgreeAlongIt) {
    std::vector<BSPVertex> a, b, c;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            a.push_back(point(10.0f * k, 0, 10.0f * r));
            b.push_back(point(20.0f - 10.0f * k, r == 0 || k != 1 ? 0.0f : 40.0f, 20.0f + 10.0f * r));
            c.push_back(point(500.0f + 10.0f * k, k == 1 ? 7.0f : 0.0f, 10.0f * r));
        }
    const auto s =
        patchSegments({PatchGrid{a.data(), 3, 3}, PatchGrid{b.data(), 3, 3}, PatchGrid{c.data(), 3, 3}}, kUnit);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1].alongRows, 5);  // 80 units of bend
    EXPECT_EQ(s[0].alongRows, s[1].alongRows);
    EXPECT_EQ(s[0].alongColumns, 1);
    EXPECT_EQ(s[2].alongRows, 2);
    EXPECT_EQ(s[2].alongColumns, 1);

    std::vector<Vertex> va, vb;
    std::vector<std::uint32_t> ia, ib;
    ASSERT_TRUE(tessellatePatch(a.data(), 3, 3, s[0].alongRows, s[0].alongColumns, va, ia));
    ASSERT_TRUE(tessellatePatch(b.data(), 3, 3, s[1].alongRows, s[1].alongColumns, vb, ib));
    const std::size_t n = static_cast<std::size_t>(s[0].alongRows) + 1;
    ASSERT_GE(va.size(), 2 * n);
    ASSERT_GE(vb.size(), n);
    for (std::size_t k = 0; k < n; ++k)  // A's last grid row is B's first, reversed
        EXPECT_TRUE(sameBits(va[va.size() - n + k], vb[n - 1 - k])) << k;
}

TEST(BezierPatch, RejectsSizesThatAreNoPatch) {
    std::vector<BSPVertex> grid(25, point(0, 0, 0));
    const int cases[][3] = {{2, 3, 8}, {3, 2, 8}, {4, 3, 8}, {1, 1, 8}, {0, 5, 8}, {-3, 3, 8}, {3, 3, 0}, {3, 3, 65}};
    for (const auto& c : cases) {
        std::vector<Vertex> v(1);
        std::vector<std::uint32_t> idx(2);
        EXPECT_FALSE(tessellatePatch(grid.data(), c[0], c[1], c[2], v, idx)) << c[0] << "x" << c[1];
        EXPECT_EQ(v.size(), 1u);
        EXPECT_EQ(idx.size(), 2u);
    }
    std::vector<Vertex> v;
    std::vector<std::uint32_t> idx;
    EXPECT_FALSE(tessellatePatch(nullptr, 3, 3, 8, v, idx));
}

}  // namespace
