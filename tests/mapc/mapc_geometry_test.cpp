// Brushes, planes and the BSP tree of compiled maps.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <set>

#include "tests/support/BspCheck.h"
#include "tests/support/MapText.h"

using namespace maptext;

namespace {

const std::string kWorld = "\"classname\" \"worldspawn\"\n";

// The opening brace, classname and closing brace match the layout the error tests count lines
// against.
std::string world(const std::string& brushes) { return "{\n" + kWorld + brushes + "}\n"; }

using bspcheck::Compiled;
using bspcheck::CompileAndLoad;
using bspcheck::ToMap;
using bspcheck::ToWorld;
using vok::scene::BSPBrush;

// The plane of a brush side in map axes: normal and distance.
std::array<float, 4> sidePlane(const Compiled& bsp, const BSPBrush& b, int side) {
    // The normal is converted to map axes, and d is kept as is. The axis change only flips and
    // swaps axes, so dot products, and with them plane distances, are the same in both.
    const vok::math::Plane& p = bsp->planes()[bsp->brushsides()[b.brushside + side].plane];
    const std::array<float, 3> n = ToMap(p.normal);
    return {n[0], n[1], n[2], p.d};
}

// The box of an axial brush in map axes, from the distances of its sides (-x, +x, -y, +y, -z, +z).
void brushBox(const Compiled& bsp, const BSPBrush& b, float lo[3], float hi[3]) {
    for (int a = 0; a < 3; ++a) {
        lo[a] = -sidePlane(bsp, b, 2 * a)[3];
        hi[a] = sidePlane(bsp, b, 2 * a + 1)[3];
    }
}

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
    Compiled bsp = CompileAndLoad(world(box));
    ASSERT_EQ(bsp->numBrushes(), 1);
    const BSPBrush& b = bsp->brushes()[0];
    ASSERT_EQ(b.n_brushsides, 6);
    // Sides come as -x, +x, -y, +y, -z, +z.
    const std::array<float, 4> expected[6] = {{-1, 0, 0, 64}, {1, 0, 0, 64}, {0, -1, 0, 64},
                                              {0, 1, 0, 64},  {0, 0, -1, 16}, {0, 0, 1, 16}};
    for (int s = 0; s < 6; ++s) EXPECT_EQ(sidePlane(bsp, b, s), expected[s]) << "side " << s;
    EXPECT_TRUE(bspcheck::Check(bsp).empty());
}

TEST(MapcBrushes, RoomWallsBoundTheirVolumeAndLeaveTheInsideFree) {
    Compiled bsp = CompileAndLoad(world(Room({-256, -256, 0}, {256, 256, 128})));
    ASSERT_EQ(bsp->numBrushes(), 6);
    ASSERT_EQ(bsp->numBSPModels(), 1);
    EXPECT_EQ(bsp->BSPModels()[0].n_brushes, 6);
    // A fixed seed keeps the sample points the same on every run.
    std::mt19937 rng(7);
    for (int i = 0; i < 6; ++i) {
        // Points inside each wall lie behind all its planes.
        float lo[3], hi[3];
        brushBox(bsp, bsp->brushes()[i], lo, hi);
        for (int k = 0; k < 20; ++k) {
            std::array<float, 3> p;
            // Staying 0.5 inside each bound keeps samples off the planes, where the in-or-out test
            // would hinge on rounding.
            for (int a = 0; a < 3; ++a) p[a] = std::uniform_real_distribution<float>(lo[a] + 0.5f, hi[a] - 0.5f)(rng);
            EXPECT_TRUE(bspcheck::PointInBrush(*bsp.map, i, ToWorld(p)));
        }
    }
    // The inside of the room is in front of some plane of every wall.
    for (int k = 0; k < 200; ++k) {
        std::array<float, 3> p = {std::uniform_real_distribution<float>(-255, 255)(rng),
                                  std::uniform_real_distribution<float>(-255, 255)(rng),
                                  std::uniform_real_distribution<float>(1, 127)(rng)};
        for (int i = 0; i < 6; ++i) EXPECT_FALSE(bspcheck::PointInBrush(*bsp.map, i, ToWorld(p)));
    }
    EXPECT_TRUE(bspcheck::Check(bsp).empty());
}

TEST(MapcBrushes, PlanesAreSharedAndStoredInOppositePairs) {
    // Two boxes that share the plane x = 0 from both sides.
    Compiled bsp = CompileAndLoad(world(Box({-64, 0, 0}, {0, 64, 64}) + Box({0, 0, 0}, {64, 64, 64})));
    ASSERT_EQ(bsp->numBrushes(), 2);
    int leftPlusX = bsp->brushsides()[bsp->brushes()[0].brushside + 1].plane;
    int rightMinusX = bsp->brushsides()[bsp->brushes()[1].brushside + 0].plane;
    // Opposite planes sit in adjacent slots, so flipping the lowest bit of one index gives its
    // mirror.
    EXPECT_EQ(leftPlusX ^ 1, rightMinusX);
    EXPECT_EQ(leftPlusX % 2, 0) << "the plane with the positive normal comes first in its pair";
    std::set<std::vector<float>> seen;
    for (int i = 0; i < bsp->numPlanes(); ++i) {
        const vok::math::Plane& p = bsp->planes()[i];
        EXPECT_TRUE(seen.insert({p.normal.x, p.normal.y, p.normal.z, p.d}).second) << "plane stored twice";
    }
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
    Compiled bsp = CompileAndLoad(world(wedge));
    ASSERT_TRUE(bsp->isValid());
    ASSERT_EQ(bsp->numBrushes(), 1);
    const BSPBrush& b = bsp->brushes()[0];
    // The bevels fill the +x and +z slots of the axial order, so sides 0 to 5 are axial and the
    // slope comes last at index 6.
    ASSERT_EQ(b.n_brushsides, 7) << "five sides plus bevels at x = 64 and z = 64";
    const std::array<float, 4> px = sidePlane(bsp, b, 1), pz = sidePlane(bsp, b, 5);
    EXPECT_EQ(px[0], 1);
    EXPECT_EQ(px[3], 64);
    EXPECT_EQ(pz[2], 1);
    EXPECT_EQ(pz[3], 64);
    // The slope's normal points up and away from the wedge.
    const std::array<float, 4> slope = sidePlane(bsp, b, 6);
    EXPECT_NEAR(slope[0], std::sqrt(0.5f), 1e-5);
    EXPECT_NEAR(slope[2], std::sqrt(0.5f), 1e-5);
    EXPECT_EQ(bsp->brushsides()[b.brushside + 1].texture, b.texture) << "bevels take the first side's shader";
    // (10, 32, 10) has x + z = 20, below 64, so it is inside. (50, 32, 50) is within the bevel box
    // but has x + z = 100, so the slope excludes it.
    EXPECT_TRUE(bspcheck::PointInBrush(*bsp.map, 0, ToWorld({10, 32, 10})));
    EXPECT_FALSE(bspcheck::PointInBrush(*bsp.map, 0, ToWorld({50, 32, 50})));
}

// A deterministic scatter of boxes (some overlapping) and a few wedges.
std::string scatter(unsigned seed, int count) {
    std::mt19937 rng(seed);
    // Dividing the integer position by 4 before converting keeps z on whole numbers in -256..256.
    // Sizes of 8 to 192 per axis let many boxes overlap.
    std::uniform_int_distribution<int> pos(-1024, 1024), size(8, 192);
    std::string brushes;
    for (int i = 0; i < count; ++i) {
        double x = pos(rng), y = pos(rng), z = pos(rng) / 4;
        brushes += Box({x, y, z}, {x + size(rng), y + size(rng), z + size(rng)});
    }
    for (int i = 0; i < 5; ++i) {
        double x = pos(rng), y = pos(rng);
        // Each wedge is 128 long in x and 96 in y. Its slope drops from height 64 at x to 0 at x +
        // 128, like the wedge in the bevel test.
        brushes += "{\n" + Side({x, y + 1, 0}, {x, y, 0}, {x + 1, y, 0}, "base/wall") +
                   Side({x, y, 1}, {x, y, 0}, {x, y + 1, 0}, "base/wall") +
                   Side({x + 1, y, 0}, {x, y, 0}, {x, y, 1}, "base/wall") +
                   Side({x, y + 96, 1}, {x, y + 96, 0}, {x + 1, y + 96, 0}, "base/wall") +
                   Side({x + 128, y + 1, 0}, {x + 128, y, 0}, {x, y, 64}, "base/wall") + "}\n";
    }
    return world(brushes);
}

TEST(MapcTree, PointsInsideBrushesReachLeavesThatListThem) {
    Compiled bsp = CompileAndLoad(world(Room({-256, -256, 0}, {256, 256, 128}) + Box({-32, -32, 0}, {32, 32, 64})));
    ASSERT_TRUE(bspcheck::Check(bsp).empty());
    EXPECT_GT(bsp->numLeaves(), 2);
    std::mt19937 rng(11);
    int checked = 0;
    for (int i = 0; i < bsp->numBrushes(); ++i) {
        float lo[3], hi[3];
        brushBox(bsp, bsp->brushes()[i], lo, hi);
        for (int k = 0; k < 50; ++k) {
            std::array<float, 3> p;
            for (int a = 0; a < 3; ++a) p[a] = std::uniform_real_distribution<float>(lo[a], hi[a])(rng);
            // Samples span the full box, bounds included, so the leaf must list the brush for
            // points on its faces too.
            const vok::scene::BSPLeaf& leaf = bsp->leaves()[bspcheck::PointLeaf(*bsp.map, ToWorld(p))];
            bool listed = false;
            for (int j = 0; j < leaf.n_leafbrushes; ++j) listed |= bsp->leafbrushes()[leaf.leafbrush + j] == i;
            EXPECT_TRUE(listed) << "brush " << i << " missing from the leaf of (" << p[0] << ", " << p[1] << ", " << p[2] << ")";
            ++checked;
        }
    }
    // The room's six walls plus the centre box make 7 brushes, at 50 samples each.
    EXPECT_EQ(checked, 350);
}

TEST(MapcTree, PointQueriesThroughLeavesMatchExhaustiveSearch) {
    Compiled bsp = CompileAndLoad(scatter(3, 150));
    ASSERT_TRUE(bspcheck::Check(bsp).empty());
    std::mt19937 rng(5);
    // The ranges cover every scattered brush, which reach up to 1024 + 192 in x and y and -256 to
    // 448 in z, plus empty space around them.
    std::uniform_real_distribution<float> xy(-1100, 1300), z(-300, 500);
    int hits = 0;
    for (int k = 0; k < 4000; ++k) {
        std::array<float, 3> p = {xy(rng), xy(rng), z(rng)};
        const vok::math::Vector3f w = ToWorld(p);
        std::set<int> exhaustive, viaTree;
        for (int i = 0; i < bsp->numBrushes(); ++i)
            if (bspcheck::PointInBrush(*bsp.map, i, w)) exhaustive.insert(i);
        const vok::scene::BSPLeaf& leaf = bsp->leaves()[bspcheck::PointLeaf(*bsp.map, w)];
        for (int j = 0; j < leaf.n_leafbrushes; ++j) {
            int br = bsp->leafbrushes()[leaf.leafbrush + j];
            if (bspcheck::PointInBrush(*bsp.map, br, w)) viaTree.insert(br);
        }
        // A brush missing from the point's leaf would show up as a difference here, as would a
        // brush listed there that the exhaustive search does not find.
        EXPECT_EQ(exhaustive, viaTree) << "at (" << p[0] << ", " << p[1] << ", " << p[2] << ")";
        hits += !exhaustive.empty();
    }
    EXPECT_GT(hits, 100) << "the sample should hit brushes often enough to mean something";
}

TEST(MapcTree, LeafBoundsContainTheirBrushesAndFacesAndNodesSplitOnBrushPlanes) {
    Compiled bsp = CompileAndLoad(scatter(9, 60));
    ASSERT_TRUE(bspcheck::Check(bsp).empty());
    std::set<int> brushPlanes;
    // Clearing the low bit maps both planes of an opposite pair to one even index, so a node may
    // split on either orientation.
    for (int i = 0; i < bsp->numBrushsides(); ++i) brushPlanes.insert(bsp->brushsides()[i].plane & ~1);
    for (int i = 0; i < bsp->numNodes(); ++i)
        EXPECT_TRUE(brushPlanes.count(bsp->nodes()[i].plane & ~1)) << "node plane " << bsp->nodes()[i].plane;
    int empty = 0;
    for (int i = 0; i < bsp->numLeaves(); ++i) {
        const vok::scene::BSPLeaf& l = bsp->leaves()[i];
        empty += l.n_leafbrushes == 0;
        for (int j = 0; j < l.n_leaffaces; ++j) {
            const vok::scene::BSPFace& f = bsp->faces()[bsp->leaffaces()[l.leafface + j]];
            // The face overlaps the leaf's box (both in world axes).
            for (int a = 0; a < 3; ++a) {
                float lo = 1e30f, hi = -1e30f;
                for (int v = 0; v < f.n_vertexes; ++v) {
                    lo = std::min(lo, bsp->BSPVertices()[f.vertex + v].position[a]);
                    hi = std::max(hi, bsp->BSPVertices()[f.vertex + v].position[a]);
                }
                // A small tolerance allows for the leaf bounds being rounded outward from the face
                // coordinates.
                EXPECT_LE(lo, l.maxs[a] + 0.02f);
                EXPECT_GE(hi, l.mins[a] - 0.02f);
            }
        }
    }
    EXPECT_GT(empty, 0) << "empty space gets leaves of its own";
    // Every world face is in some leaf.
    std::set<int> inLeaves(bsp->leaffaces(), bsp->leaffaces() + bsp->numLeaffaces());
    const vok::scene::BSPModel& world0 = bsp->BSPModels()[0];
    for (int f = 0; f < world0.n_faces; ++f) EXPECT_TRUE(inLeaves.count(world0.face + f));
}

TEST(MapcTree, WorldWithoutBrushesStillHasARootNode) {
    // With no brushes there is nothing to split, yet the tree still needs one node whose two
    // children are leaves.
    Compiled bsp = CompileAndLoad(world("") + Entity({{"classname", "info_player_deathmatch"}}));
    EXPECT_TRUE(bspcheck::Check(bsp).empty());
    EXPECT_EQ(bsp->numNodes(), 1);
    EXPECT_EQ(bsp->numLeaves(), 2);
    EXPECT_EQ(bsp->numBSPModels(), 1);
}

}  // namespace
