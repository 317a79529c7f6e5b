// The three maps of the cycle: each source compiles, holds every element of a level with keys
// that fit together, and its geometry lets the player spawn, ride the jump pad onto its ledge and
// stay inside the physics world.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/data/DataPaths.h"
#include "tools/mapc/MapParser.h"
#include "tools/mapc/mapc.h"

namespace {

using mapc::MapEntity;
using mapc::Vec3;

struct Box {
    Vec3 lo, hi;
    bool overlaps(const Box& o) const {
        for (int a = 0; a < 3; ++a)
            if (hi[a] <= o.lo[a] || lo[a] >= o.hi[a]) return false;
        return true;
    }
};

// The bounds of a brush whose sides all face along an axis; false for any other brush.
bool axialBounds(const mapc::MapBrush& b, Box& out) {
    out = Box{{-1e9, -1e9, -1e9}, {1e9, 1e9, 1e9}};
    for (const mapc::MapSide& s : b.sides) {
        mapc::Plane p;
        if (!mapc::MAPC_PlaneFromPoints(s.points[0], s.points[1], s.points[2], p)) return false;
        int axis = -1;
        for (int a = 0; a < 3; ++a)
            if (std::fabs(std::fabs(p.normal[a]) - 1) < 1e-9) axis = a;
        if (axis < 0) return false;
        if (p.normal[axis] > 0) out.hi[axis] = s.points[1][axis];
        else out.lo[axis] = s.points[1][axis];
    }
    return true;
}

bool solid(const mapc::MapBrush& b) {
    for (const mapc::MapSide& s : b.sides)
        if (s.texture == "common/trigger" || s.texture == "common/clip") return false;
    return true;
}

Vec3 vec(const std::string& text) {
    std::istringstream in(text);
    Vec3 v;
    in >> v.x >> v.y >> v.z;
    return v;
}

class LevelSource : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override {
        name = datatest::MapCycle()[GetParam()];
        source = datatest::ReadText(datatest::GameSource() + "/maps/" + name + ".map");
        ASSERT_FALSE(source.empty()) << name << ".map is missing";
        mapc::MapParseError err;
        std::vector<std::string> warnings;
        ASSERT_TRUE(mapc::MAPC_ParseMap(source, entities, err, warnings)) << err.message << " line " << err.line;
        ASSERT_FALSE(entities.empty());
        for (const mapc::MapBrush& b : entities[0].brushes) {
            Box box;
            if (solid(b) && axialBounds(b, box)) world.push_back(box);
        }
    }
    std::vector<const MapEntity*> ofClass(const std::string& cls) const {
        std::vector<const MapEntity*> out;
        for (const MapEntity& e : entities)
            if (const std::string* c = e.value("classname"); c && *c == cls) out.push_back(&e);
        return out;
    }
    std::string key(const MapEntity& e, const std::string& k) const {
        const std::string* v = e.value(k);
        return v ? *v : std::string();
    }
    // The target_position named by an entity's "target", or null.
    const MapEntity* targetOf(const MapEntity& e) const {
        const MapEntity* found = nullptr;
        int count = 0;
        for (const MapEntity* t : ofClass("target_position"))
            if (key(*t, "targetname") == key(e, "target")) found = t, ++count;
        return count == 1 ? found : nullptr;
    }
    bool free(const Box& b) const {
        for (const Box& w : world)
            if (w.overlaps(b)) return false;
        return true;
    }
    // The highest top of a world brush under the footprint around (x, y), at or below z.
    double floorBelow(double x, double y, double z, double half) const {
        double best = -1e9;
        for (const Box& w : world)
            if (w.lo.x < x + half && w.hi.x > x - half && w.lo.y < y + half && w.hi.y > y - half && w.hi.z <= z + 0.01)
                best = std::max(best, w.hi.z);
        return best;
    }
    // The player's box standing at a map-space origin: 20 x 20 wide, 54 high above the origin.
    static Box playerAt(const Vec3& o) { return {{o.x - 10, o.y - 10, o.z}, {o.x + 10, o.y + 10, o.z + 54}}; }

    std::string name, source;
    std::vector<MapEntity> entities;
    std::vector<Box> world;
};

TEST_P(LevelSource, CompilesWithoutWarnings) {
    mapc::CompileOptions options;
    options.textureSize = mapc::MAPC_TextureSizesFromDir(datatest::Varuredir());
    mapc::CompileResult r = mapc::MAPC_Compile(source, options);
    ASSERT_TRUE(r.ok) << r.error;
    for (const std::string& w : r.warnings) ADD_FAILURE() << w;
    EXPECT_GE(r.stats.models, 1 + 3) << "world, jump pad, restart floor and props";
}

TEST_P(LevelSource, HoldsEveryElementOfALevel) {
    auto spawns = ofClass("info_player_deathmatch");
    ASSERT_EQ(spawns.size(), 1u);
    double angle = 0;
    EXPECT_TRUE(std::istringstream(key(*spawns[0], "angle")) >> angle) << "spawn without a numeric angle";

    int start = 0, stop = 0;
    for (const MapEntity* t : ofClass("trigger_timer")) {
        start += key(*t, "action") == "start";
        stop += key(*t, "action") == "stop";
        EXPECT_TRUE(t->brushes.empty()) << "timer volumes are boxes around their origin";
    }
    EXPECT_EQ(start, 1);
    EXPECT_EQ(stop, 1);

    for (const char* cls : {"item_velto", "weapon_rocketlauncher", "weapon_grenadelauncher"})
        EXPECT_EQ(ofClass(cls).size(), 1u) << cls;

    // Brush models are touched through the movement trace, which only sees solid brushes.
    for (const char* cls : {"trigger_push", "trigger_restart"}) {
        auto list = ofClass(cls);
        ASSERT_FALSE(list.empty()) << cls;
        for (const MapEntity* e : list) {
            ASSERT_FALSE(e->brushes.empty()) << cls << " needs a brush model";
            for (const auto& b : e->brushes) EXPECT_TRUE(solid(b)) << cls << " brush is not solid";
        }
    }
    for (const MapEntity* p : ofClass("trigger_push")) EXPECT_NE(targetOf(*p), nullptr) << "jump pad target";

    auto props = ofClass("phys_model");
    EXPECT_GE(props.size(), 2u);
    for (const MapEntity* p : props) {
        // The prop's centre is the mean of its drawn faces' vertices, so it needs drawn sides.
        ASSERT_FALSE(p->brushes.empty());
        bool drawn = false;
        for (const auto& s : p->brushes[0].sides) drawn |= s.texture.rfind("common/", 0) != 0;
        EXPECT_TRUE(drawn) << "phys_model brush without drawn sides";
    }

    auto warps = ofClass("func_fovwarp");
    ASSERT_EQ(warps.size(), 1u);
    const MapEntity* warpTarget = targetOf(*warps[0]);
    ASSERT_NE(warpTarget, nullptr) << "field-of-view warp target";
    EXPECT_GT(std::sqrt(MAPC_Dot(vec(key(*warps[0], "origin")) - vec(key(*warpTarget, "origin")),
                                  vec(key(*warps[0], "origin")) - vec(key(*warpTarget, "origin")))), 200)
        << "the warp needs a run-up towards its target";

    EXPECT_GE(ofClass("light").size(), 3u);
    for (const MapEntity* l : ofClass("light")) EXPECT_FALSE(key(*l, "origin").empty());

    auto exits = ofClass("trigger_exit");
    ASSERT_EQ(exits.size(), 1u);
    const auto& cycle = datatest::MapCycle();
    EXPECT_EQ(key(*exits[0], "map"), cycle[(GetParam() + 1) % cycle.size()]);
}

TEST_P(LevelSource, TexturesExistAndBrushesStayInThePhysicsWorld) {
    for (const MapEntity& e : entities)
        for (const auto& b : e.brushes)
            for (const auto& s : b.sides) {
                for (const Vec3& p : s.points) {
                    // The physics world spans world [-3000, 1000] on every axis: map x and y
                    // within [-1000, 3000], z within [-3000, 1000].
                    EXPECT_TRUE(p.x >= -1000 && p.x <= 3000 && p.y >= -1000 && p.y <= 3000 && p.z >= -3000 &&
                                p.z <= 1000)
                        << "line " << s.line;
                }
                if (s.texture.rfind("common/", 0) == 0 || s.texture.rfind("skies/", 0) == 0) continue;  // not drawn
                std::string base = datatest::Varuredir() + "/textures/" + s.texture;
                EXPECT_TRUE(!datatest::ReadBytes(base + ".jpg").empty() || !datatest::ReadBytes(base + ".tga").empty())
                    << "no image for textures/" << s.texture << " (line " << s.line << ")";
            }
}

TEST_P(LevelSource, PlayerSpawnsFreeAboveAFloor) {
    Vec3 o = vec(key(*ofClass("info_player_deathmatch")[0], "origin"));
    EXPECT_TRUE(free(playerAt(o))) << "the spawn box overlaps a brush";
    double floor = floorBelow(o.x, o.y, o.z, 10);
    EXPECT_GE(floor, o.z - 32) << "no floor right below the spawn point";
}

TEST_P(LevelSource, JumpPadThrowsThePlayerOntoItsLedge) {
    const double gravity = 800, jump = 270.0 * 270.0 / (2 * gravity);
    for (const MapEntity* pad : ofClass("trigger_push")) {
        Box padBox;
        ASSERT_TRUE(axialBounds(pad->brushes[0], padBox));
        Vec3 from{(padBox.lo.x + padBox.hi.x) / 2, (padBox.lo.y + padBox.hi.y) / 2, padBox.hi.z};
        Vec3 apex = vec(key(*targetOf(*pad), "origin"));
        // The throw of the jump pad: rise to the apex under gravity, horizontal speed to cover the
        // distance in the same time; afterwards the player falls on with that horizontal speed.
        double rise = apex.z - from.z;
        ASSERT_GT(rise, 0) << "the target must lie above the pad";
        double t = std::sqrt(rise * 2 / gravity);
        Vec3 h{apex.x - from.x, apex.y - from.y, 0};
        double len = std::sqrt(h.x * h.x + h.y * h.y);
        ASSERT_GT(len, 0);
        Vec3 dir{h.x / len, h.y / len, 0};
        double speed = len / t;
        EXPECT_TRUE(free(playerAt(apex))) << "the player hits a brush at the top of the throw";
        double ledge = floorBelow(apex.x, apex.y, apex.z, 1);
        ASSERT_GT(ledge, from.z + jump + 18) << "the ledge under the apex can be reached without the pad";
        double fall = std::sqrt((apex.z - ledge) * 2 / gravity);
        Vec3 land{apex.x + dir.x * speed * fall, apex.y + dir.y * speed * fall, ledge};
        EXPECT_NEAR(floorBelow(land.x, land.y, ledge, 1), ledge, 0.01)
            << "the throw overshoots the ledge, landing at " << land.x << " " << land.y;
        EXPECT_TRUE(free(playerAt({land.x, land.y, ledge + 1}))) << "the landing point is inside a brush";
    }
}

// The finished time stays on screen while the player runs from the stop trigger to the exit. No
// path between a touch of one and a touch of the other is shorter than the straight gap between
// the player origins that touch each (the triggers' volumes reach 50 units around their origins).
// By then the player holds the speed item and runs at 400 units a second.
TEST_P(LevelSource, FinishedTimeShowsForThreeSecondsBeforeTheExit) {
    const auto touching = [this](const MapEntity& trigger) {
        const Vec3 o = vec(key(trigger, "origin"));
        return Box{{o.x - 60, o.y - 60, o.z - 50 - 54}, {o.x + 60, o.y + 60, o.z + 50}};
    };
    const auto gap = [](const Box& a, const Box& b) {
        double sum = 0;
        for (int i = 0; i < 3; ++i) {
            const double d = std::max({0.0, a.lo[i] - b.hi[i], b.lo[i] - a.hi[i]});
            sum += d * d;
        }
        return std::sqrt(sum);
    };
    const double fastSpeed = 400, seconds = 3;
    for (const MapEntity* stop : ofClass("trigger_timer")) {
        if (key(*stop, "action") != "stop") continue;
        for (const MapEntity* exit : ofClass("trigger_exit"))
            EXPECT_GE(gap(touching(*stop), touching(*exit)), seconds * fastSpeed)
                << "stop at " << key(*stop, "origin") << ", exit at " << key(*exit, "origin");
    }
}

INSTANTIATE_TEST_SUITE_P(Cycle, LevelSource, ::testing::Range<size_t>(0, 3),
                         [](const auto& info) { return datatest::MapCycle()[info.param]; });

}  // namespace
