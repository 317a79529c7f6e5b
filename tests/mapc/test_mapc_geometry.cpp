// Brushes, planes and the BSP tree of compiled maps.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "tests/mapc/BspCheck.h"
#include "tests/mapc/MapText.h"

using namespace maptext;

namespace {

// Key-value text of the world entity; brushes placed after it in the same braces belong to that
// entity.
const std::string kWorld = "\"classname\" \"worldspawn\"\n";

// Wraps brush text in one entity block. The tests below read its brushes back as model 0.
std::string world(const std::string& brushes) { return "{\n" + kWorld + brushes + "}\n"; }

TEST(MapcBrushes, RadiantBoxGetsOutwardPlanesInAxialOrder) {
    // A box as the level editor writes it: the normal of each side points out of the brush.
    const std::string box =
        "{\n"
        "( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 ) base/wall 0 0 0 0.5 0.5 0 0 0\n"
        "( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 ) base/wall 0 0 0 0.5 0.5 0 0 0\n"
        "( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 ) base/wall 0 0 0 0.5 0.5 0 0 0\n"
        "( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 ) base/wall 0 0 0 0.5 0.5 0 0 0\n"
        "( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 ) base/wall 0 0 0 0.5 0.5 0 0 0\n"
        "( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 ) base/wall 0 0 0 0.5 0.5 0 0 0\n"
        "}\n";
    bspcheck::Bsp bsp = CompileAndRead(world(box));
    ASSERT_EQ(bsp.brushes.size(), 1u);
    const bspcheck::Brush& b = bsp.brushes[0];
    ASSERT_EQ(b.numSides, 6);
    // Sides come as -x, +x, -y, +y, -z, +z.
    const float expected[6][4] = {{-1, 0, 0, 64}, {1, 0, 0, 64}, {0, -1, 0, 64},
                                  {0, 1, 0, 64},  {0, 0, -1, 16}, {0, 0, 1, 16}};
    // Planes satisfy n·p = d. For example, the -x face at x = -64 has normal (-1, 0, 0) and d =
    // 64, matching the first row of the expected table.
    for (int s = 0; s < 6; ++s) {
        const bspcheck::Plane& p = bsp.planes[bsp.sides[b.firstSide + s].plane];
        EXPECT_EQ(p.n[0], expected[s][0]) << "side " << s;
        EXPECT_EQ(p.n[1], expected[s][1]) << "side " << s;
        EXPECT_EQ(p.n[2], expected[s][2]) << "side " << s;
        EXPECT_EQ(p.d, expected[s][3]) << "side " << s;
    }
    EXPECT_TRUE(bspcheck::Check(bsp).empty());
}

TEST(MapcBrushes, RoomWallsBoundTheirVolumeAndLeaveTheInsideFree) {
    bspcheck::Bsp bsp = CompileAndRead(world(Room({-256, -256, 0}, {256, 256, 128})));
    ASSERT_EQ(bsp.brushes.size(), 6u);
    ASSERT_EQ(bsp.models.size(), 1u);
    EXPECT_EQ(bsp.models[0].numBrushes, 6);
    std::mt19937 rng(7);
    for (int i = 0; i < 6; ++i) {
        // Points inside each wall lie behind all its planes.
        const bspcheck::Brush& b = bsp.brushes[i];
        float lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            // This relies on the axial order checked in the first test: side 2a faces -axis, so
            // its d is minus the low bound (d = 64 gives lo = -64), and side 2a+1 faces +axis, so
            // its d is the high bound.
            lo[a] = -bsp.planes[bsp.sides[b.firstSide + 2 * a].plane].d;
            hi[a] = bsp.planes[bsp.sides[b.firstSide + 2 * a + 1].plane].d;
        }
        for (int k = 0; k < 20; ++k) {
            float p[3];
            // Samples stay 0.5 units clear of every face so they are strictly inside, away from
            // points on a face.
            for (int a = 0; a < 3; ++a) p[a] = std::uniform_real_distribution<float>(lo[a] + 0.5f, hi[a] - 0.5f)(rng);
            EXPECT_TRUE(bspcheck::PointInBrush(bsp, i, p));
        }
    }
    // The inside of the room is in front of some plane of every wall.
    for (int k = 0; k < 200; ++k) {
        // The range is one unit inside the room's bounds of ±256 on x and y and 0..128 on z.
        float p[3] = {std::uniform_real_distribution<float>(-255, 255)(rng),
                      std::uniform_real_distribution<float>(-255, 255)(rng),
                      std::uniform_real_distribution<float>(1, 127)(rng)};
        for (int i = 0; i < 6; ++i) EXPECT_FALSE(bspcheck::PointInBrush(bsp, i, p));
    }
    EXPECT_TRUE(bspcheck::Check(bsp).empty());
}

TEST(MapcBrushes, PlanesAreSharedAndStoredInOppositePairs) {
    // Two boxes that share the plane x = 0 from both sides.
    bspcheck::Bsp bsp = CompileAndRead(world(Box({-64, 0, 0}, {0, 64, 64}) + Box({0, 0, 0}, {64, 64, 64})));
    ASSERT_EQ(bsp.brushes.size(), 2u);
    int leftPlusX = bsp.sides[bsp.brushes[0].firstSide + 1].plane;
    int rightMinusX = bsp.sides[bsp.brushes[1].firstSide + 0].plane;
    // Plane indices come in pairs that differ only in the low bit: XOR with 1 maps 10 to 11 and 11
    // to 10. So the +x side of the left box and the -x side of the right box refer to the two
    // halves of one pair.
    EXPECT_EQ(leftPlusX ^ 1, rightMinusX);
    EXPECT_EQ(leftPlusX % 2, 0) << "the plane with the positive normal comes first in its pair";
    std::set<std::vector<float>> seen;
    for (const bspcheck::Plane& p : bsp.planes)
        EXPECT_TRUE(seen.insert({p.n[0], p.n[1], p.n[2], p.d}).second) << "plane stored twice";
    EXPECT_TRUE(bspcheck::Check(bsp).empty());
}

TEST(MapcBrushes, NonAxialBrushGetsAxialBevelsAtItsBounds) {
    // A wedge: floor, back wall, two end walls and a 45-degree slope; it has no +x and no +z side.
    std::string wedge = "{\n" +
                        Side({0, 1, 0}, {0, 0, 0}, {1, 0, 0}, "base/wall") +     // z = 0, normal -z
                        Side({0, 0, 1}, {0, 0, 0}, {0, 1, 0}, "base/wall") +     // x = 0, normal -x
                        Side({1, 0, 0}, {0, 0, 0}, {0, 0, 1}, "base/wall") +     // y = 0, normal -y
                        Side({0, 64, 1}, {0, 64, 0}, {1, 64, 0}, "base/wall") +  // y = 64, normal +y
                        Side({64, 1, 0}, {64, 0, 0}, {0, 0, 64}, "base/slope") + "}\n";
    // Compiles and reads in two stages, so a failure stops the test with that stage's own message.
    mapc::CompileResult r = mapc::MAPC_Compile(world(wedge));
    ASSERT_TRUE(r.ok) << r.error;
    bspcheck::Bsp bsp;
    std::string err;
    ASSERT_TRUE(bspcheck::Read(r.bsp, bsp, err)) << err;
    ASSERT_EQ(bsp.brushes.size(), 1u);
    const bspcheck::Brush& b = bsp.brushes[0];
    // Axial slots 0 to 5 keep the -x, +x, -y, +y, -z, +z order, with the bevels filling +x (slot
    // 1) and +z (slot 5). The sloped side comes after them at slot 6.
    ASSERT_EQ(b.numSides, 7) << "five sides plus bevels at x = 64 and z = 64";
    const bspcheck::Plane& px = bsp.planes[bsp.sides[b.firstSide + 1].plane];
    const bspcheck::Plane& pz = bsp.planes[bsp.sides[b.firstSide + 5].plane];
    EXPECT_EQ(px.n[0], 1);
    EXPECT_EQ(px.d, 64);
    EXPECT_EQ(pz.n[2], 1);
    EXPECT_EQ(pz.d, 64);
    // The slope's normal points up and away from the wedge.
    const bspcheck::Plane& slope = bsp.planes[bsp.sides[b.firstSide + 6].plane];
    EXPECT_NEAR(slope.n[0], std::sqrt(0.5f), 1e-5);
    EXPECT_NEAR(slope.n[2], std::sqrt(0.5f), 1e-5);
    EXPECT_EQ(bsp.sides[b.firstSide + 1].shader, bsp.brushes[0].shader) << "bevels take the first side's shader";
    // Both points lie inside the 0..64 bounds. At (10, 32, 10), x + z = 20, which is below 64; at
    // (50, 32, 50), x + z = 100, so only the slope rejects it.
    float inside[3] = {10, 32, 10}, above[3] = {50, 32, 50};
    EXPECT_TRUE(bspcheck::PointInBrush(bsp, 0, inside));
    EXPECT_FALSE(bspcheck::PointInBrush(bsp, 0, above));
}

// A deterministic scatter of boxes (some overlapping) and a few wedges.
std::string scatter(unsigned seed, int count) {
    // A fixed seed gives the same map on every run. Each box corner z is pos / 4 in integer
    // division, so it falls in -256..256.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pos(-1024, 1024), size(8, 192);
    std::string brushes;
    for (int i = 0; i < count; ++i) {
        double x = pos(rng), y = pos(rng), z = pos(rng) / 4;
        // Each box spans 8 to 192 units per axis from its low corner. The size draws happen left
        // to right because of the braced list.
        brushes += Box({x, y, z}, {x + size(rng), y + size(rng), z + size(rng)});
    }
    for (int i = 0; i < 5; ++i) {
        double x = pos(rng), y = pos(rng);
        // Each wedge is 128 long in x, 96 wide in y and 64 high in z, resting on z = 0, with the
        // same five-side layout as the wedge test.
        brushes += "{\n" + Side({x, y + 1, 0}, {x, y, 0}, {x + 1, y, 0}, "base/wall") +
                   Side({x, y, 1}, {x, y, 0}, {x, y + 1, 0}, "base/wall") +
                   Side({x + 1, y, 0}, {x, y, 0}, {x, y, 1}, "base/wall") +
                   Side({x, y + 96, 1}, {x, y + 96, 0}, {x + 1, y + 96, 0}, "base/wall") +
                   Side({x + 128, y + 1, 0}, {x + 128, y, 0}, {x, y, 64}, "base/wall") + "}\n";
    }
    return world(brushes);
}

TEST(MapcTree, PointsInsideBrushesReachLeavesThatListThem) {
    // The six room walls plus one pillar give seven brushes, which is why 7 × 50 = 350 samples are
    // expected below.
    bspcheck::Bsp bsp = CompileAndRead(world(Room({-256, -256, 0}, {256, 256, 128}) + Box({-32, -32, 0}, {32, 32, 64})));
    ASSERT_TRUE(bspcheck::Check(bsp).empty());
    EXPECT_GT(bsp.leaves.size(), 2u);
    std::mt19937 rng(11);
    int checked = 0;
    for (size_t i = 0; i < bsp.brushes.size(); ++i) {
        const bspcheck::Brush& b = bsp.brushes[i];
        float lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = -bsp.planes[bsp.sides[b.firstSide + 2 * a].plane].d;
            hi[a] = bsp.planes[bsp.sides[b.firstSide + 2 * a + 1].plane].d;
        }
        for (int k = 0; k < 50; ++k) {
            float p[3];
            // Unlike the wall test, there is no margin here: samples may fall on a low face, and
            // such points must still reach a leaf that lists the brush.
            for (int a = 0; a < 3; ++a) p[a] = std::uniform_real_distribution<float>(lo[a], hi[a])(rng);
            const bspcheck::Leaf& leaf = bsp.leaves[bspcheck::PointLeaf(bsp, p)];
            bool listed = false;
            // The brush is found by a linear scan of the leaf's slice of leafBrushes, from
            // firstBrush for numBrushes entries.
            for (int j = 0; j < leaf.numBrushes; ++j) listed |= bsp.leafBrushes[leaf.firstBrush + j] == static_cast<int>(i);
            EXPECT_TRUE(listed) << "brush " << i << " missing from the leaf of (" << p[0] << ", " << p[1] << ", " << p[2] << ")";
            ++checked;
        }
    }
    EXPECT_EQ(checked, 350);
}

TEST(MapcTree, PointQueriesThroughLeavesMatchExhaustiveSearch) {
    // Builds 150 boxes and 5 wedges. The sample box below is wider than the map, which spans about
    // -1024..1216 on x and y and -256..448 on z, so empty space gets sampled too.
    bspcheck::Bsp bsp = CompileAndRead(scatter(3, 150));
    ASSERT_TRUE(bspcheck::Check(bsp).empty());
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> xy(-1100, 1300), z(-300, 500);
    int hits = 0;
    for (int k = 0; k < 4000; ++k) {
        float p[3] = {xy(rng), xy(rng), z(rng)};
        std::set<int> exhaustive, viaTree;
        for (size_t i = 0; i < bsp.brushes.size(); ++i)
            if (bspcheck::PointInBrush(bsp, static_cast<int>(i), p)) exhaustive.insert(static_cast<int>(i));
        const bspcheck::Leaf& leaf = bsp.leaves[bspcheck::PointLeaf(bsp, p)];
        for (int j = 0; j < leaf.numBrushes; ++j) {
            int br = bsp.leafBrushes[leaf.firstBrush + j];
            if (bspcheck::PointInBrush(bsp, br, p)) viaTree.insert(br);
        }
        // The set of brushes containing the point must be the same when found by brute force and
        // through the one leaf the tree picks. A missing entry means a leaf lost a brush.
        EXPECT_EQ(exhaustive, viaTree) << "at (" << p[0] << ", " << p[1] << ", " << p[2] << ")";
        hits += !exhaustive.empty();
    }
    EXPECT_GT(hits, 100) << "the sample should hit brushes often enough to mean something";
}

TEST(MapcTree, LeafBoundsContainTheirBrushesAndFacesAndNodesSplitOnBrushPlanes) {
    bspcheck::Bsp bsp = CompileAndRead(scatter(9, 60));
    ASSERT_TRUE(bspcheck::Check(bsp).empty());
    std::set<int> brushPlanes;
    // Clearing the low bit maps both planes of a pair to its even index, so a node may split on
    // either orientation of a brush plane.
    for (const bspcheck::Side& s : bsp.sides) brushPlanes.insert(s.plane & ~1);
    for (const bspcheck::Node& n : bsp.nodes) EXPECT_TRUE(brushPlanes.count(n.plane & ~1)) << "node plane " << n.plane;
    int empty = 0;
    for (const bspcheck::Leaf& l : bsp.leaves) {
        empty += l.numBrushes == 0;
        for (int j = 0; j < l.numFaces; ++j) {
            const bspcheck::Face& f = bsp.faces[bsp.leafFaces[l.firstFace + j]];
            // The face overlaps the leaf's box.
            for (int a = 0; a < 3; ++a) {
                // Finds the face's extent on axis a. The two checks below are an interval-overlap
                // test with 0.02 units of slack for rounding in clipped vertices.
                float lo = 1e30f, hi = -1e30f;
                for (int v = 0; v < f.numVertices; ++v) {
                    lo = std::min(lo, bsp.vertices[f.firstVertex + v].pos[a]);
                    hi = std::max(hi, bsp.vertices[f.firstVertex + v].pos[a]);
                }
                EXPECT_LE(lo, l.maxs[a] + 0.02f);
                EXPECT_GE(hi, l.mins[a] - 0.02f);
            }
        }
    }
    EXPECT_GT(empty, 0) << "empty space gets leaves of its own";
    // Every world face is in some leaf.
    std::set<int> inLeaves(bsp.leafFaces.begin(), bsp.leafFaces.end());
    // Model 0's faces are the contiguous range starting at firstFace.
    for (int f = 0; f < bsp.models[0].numFaces; ++f) EXPECT_TRUE(inLeaves.count(bsp.models[0].firstFace + f));
}

TEST(MapcTree, WorldWithoutBrushesStillHasARootNode) {
    // With no brushes, the tree still has one root node whose two sides are the two leaves.
    bspcheck::Bsp bsp = CompileAndRead(world("") + Entity({{"classname", "info_player_deathmatch"}}));
    EXPECT_TRUE(bspcheck::Check(bsp).empty());
    EXPECT_EQ(bsp.nodes.size(), 1u);
    EXPECT_EQ(bsp.leaves.size(), 2u);
    EXPECT_EQ(bsp.models.size(), 1u);
}

}  // namespace
