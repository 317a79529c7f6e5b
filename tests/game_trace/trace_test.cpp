// The box trace on small mapc maps and on OpenArena's oa_dm1.
#include <gtest/gtest.h>

#include <cstddef>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <random>

#include "tests/support/TraceTesting.h"
#include "tests/support/BspTesting.h"
#include "tests/support/OpenArena.h"
#include "game/entity_string.h"
#include "game/g_classutil.h"
#include "game/g_local.h"
#include "shell/angles.h"
#include "tests/support/MapText.h"
#include "tools/mapc/BspData.h"
#include "vok/base/Log.h"
#include "vok/base/Streamable.h"

namespace q3 = vok::scene::q3;

using maptext::Box;
using maptext::Room;
using tracetest::W;
using vok::math::Plane;
using vok::math::Vector3f;
using vok::scene::CONTENTS_SOLID;
using vok::scene::CONTENTS_TRIGGER;
using vok::scene::Q3BSP;

namespace {

const float kEps = 1.0f / 32.0f;

// A room (inside -512..512 by -512..512 by 0..512 in map axes) with two walls across x, a
// trigger (model 1), a plain brush model (model 2) and a prop's brush model (model 3).
std::string wallsMap() {
    std::string world = "{\n\"classname\" \"worldspawn\"\n" + Room({-512, -512, 0}, {512, 512, 512}) +
                        Box({128, -512, 0}, {160, 512, 256}) + Box({256, -512, 0}, {288, 512, 256}) + "}\n";
    return world +
           maptext::Entity({{"classname", "trigger_multiple"}},
                           Box({-160, -64, 0}, {-128, 64, 128}, "common/trigger")) +
           maptext::Entity({{"classname", "func_static"}}, Box({-320, 200, 0}, {-288, 264, 128})) +
           maptext::Entity({{"classname", "phys_model"}}, Box({-64, 300, 0}, {64, 332, 64}));
}

struct Walls : ::testing::Test {
    static void SetUpTestSuite() { bytes() = tracetest::compileBytes(wallsMap()); }
    static std::vector<std::uint8_t>& bytes() {
        static std::vector<std::uint8_t> b;
        return b;
    }
    void SetUp() override {
        map = tracetest::loadBytes(bytes());
        ASSERT_EQ(map->numBSPModels(), 4);
        services.setTraceBsp(map.get());
        modelEntityTable.clear();
    }
    void TearDown() override { modelEntityTable.clear(); }

    std::unique_ptr<Q3BSP> map;
    EntityServices services;
};

struct Expect {
    const char* name;
    Vector3f start, end, mins, maxs;
    int mask;
    float fraction;
    Vector3f endPos;
    int hitModel;
    std::optional<Vector3f> normal;  // no value: no hit plane
    bool endInSolid;
};

void check(EntityServices& s, const Expect& c) {
    SCOPED_TRACE(c.name);
    float f = s.traceBox(c.start, c.end, c.mins, c.maxs, nullptr, c.mask);
    EXPECT_NEAR(f, c.fraction, 1e-4f);
    EXPECT_FLOAT_EQ(s.traceFraction(), f);
    EXPECT_NEAR(s.traceEndPos().x, c.endPos.x, 1e-3f) << tracetest::str(s.traceEndPos());
    EXPECT_NEAR(s.traceEndPos().y, c.endPos.y, 1e-3f) << tracetest::str(s.traceEndPos());
    EXPECT_NEAR(s.traceEndPos().z, c.endPos.z, 1e-3f) << tracetest::str(s.traceEndPos());
    EXPECT_EQ(s.traceHitModel(), c.hitModel);
    const Plane* p = s.traceHitPlane();
    ASSERT_EQ(p != nullptr, c.normal.has_value());
    if (p) {
        EXPECT_NEAR(p->normal.x, c.normal->x, 1e-5f);
        EXPECT_NEAR(p->normal.y, c.normal->y, 1e-5f);
        EXPECT_NEAR(p->normal.z, c.normal->z, 1e-5f);
    }
    EXPECT_EQ(s.traceEndInSolid(), c.endInSolid);
}

TEST_F(Walls, TableOfTraces) {
    const Vector3f zero(0, 0, 0), lo(-10, 0, -10), hi(10, 54, 10);
    const Vector3f px(1, 0, 0), mx(-1, 0, 0), up(0, 1, 0);
    const float a = 128 - kEps;  // map x where a point stops before wall A
    const Expect cases[] = {
        {"nothing hit", W(0, 0, 64), W(0, 100, 64), zero, zero, CONTENTS_SOLID, 1, W(0, 100, 64), -1, {}, false},
        {"shorter than 1/32",
         W(0, 0, 64),
         W(0.02f, 0, 64),
         zero,
         zero,
         CONTENTS_SOLID,
         0,
         W(0.02f, 0, 64),
         -1,
         {},
         false},
        {"start equals end in the open",
         W(0, 0, 64),
         W(0, 0, 64),
         zero,
         zero,
         CONTENTS_SOLID,
         0,
         W(0, 0, 64),
         -1,
         {},
         false},
        {"wall A stops a point, world model", W(0, 0, 64), W(200, 0, 64), zero, zero, CONTENTS_SOLID, a / 200,
         W(a, 0, 64), 0, px, false},
        {"hit past 0.96875 reports 1 but stops short", W(0, 0, 64), W(130, 0, 64), zero, zero, CONTENTS_SOLID, 1,
         W(a, 0, 64), 0, px, false},
        {"nearer of two walls", W(0, 0, 64), W(400, 0, 64), zero, zero, CONTENTS_SOLID, a / 400, W(a, 0, 64), 0, px,
         false},
        {"between the walls, backwards onto A", W(200, 0, 64), W(0, 0, 64), zero, zero, CONTENTS_SOLID,
         (200 - 160 - kEps) / 200, W(160 + kEps, 0, 64), 0, mx, false},
        {"a box stops with its corner", W(0, 0, 64), W(200, 0, 64), lo, hi, CONTENTS_SOLID, (a - 10) / 200,
         W(a - 10, 0, 64), 0, px, false},
        {"box on the floor falls 1/32 short", W(0, 0, 20), W(0, 0, -20), lo, hi, CONTENTS_SOLID, (20 - kEps) / 40,
         W(0, 0, kEps), 0, up, false},
        {"start deep in a wall",
         W(144, 0, 64),
         W(144, 64, 64),
         zero,
         zero,
         CONTENTS_SOLID,
         0,
         W(144, 64, 64),
         -1,
         {},
         true},
        {"start less than 1/32 deep ends behind the start",
         W(128.01f, 0, 64),
         W(100, 0, 64),
         zero,
         zero,
         CONTENTS_SOLID,
         0,
         W(128 + kEps, 0, 64),
         -1,
         {},
         false},
        {"zero length inside a wall",
         W(144, 0, 64),
         W(144, 0, 64),
         zero,
         zero,
         CONTENTS_SOLID,
         0,
         W(144, 0, 64),
         -1,
         {},
         true},
        {"trigger ignored by the solid mask", W(0, 0, 64), W(-600, 0, 64), zero, zero, CONTENTS_SOLID,
         (512 - kEps) / 600, W(-512 + kEps, 0, 64), 0, mx, false},
        {"trigger stops the trigger mask", W(0, 0, 64), W(-600, 0, 64), zero, zero, CONTENTS_TRIGGER,
         (128 - kEps) / 600, W(-128 + kEps, 0, 64), 1, mx, false},
        {"brush model where the map places it", W(0, 232, 64), W(-400, 232, 64), zero, zero, CONTENTS_SOLID,
         (288 - kEps) / 400, W(-288 + kEps, 232, 64), 2, mx, false},
        {"unbound prop model in place", W(0, 0, 32), W(0, 480, 32), zero, zero, CONTENTS_SOLID, (300 - kEps) / 480,
         W(0, 300 - kEps, 32), 3, Vector3f(0, 0, 1), false},
    };
    for (const Expect& c : cases) check(services, c);
}

TEST_F(Walls, NoMapGivenOrBoundChangesNothing) {
    EntityServices unbound;
    unbound.traceBox(W(0, 0, 64), W(200, 0, 64), {}, {}, map.get(), CONTENTS_SOLID);
    Vector3f before = unbound.traceEndPos();
    float fraction = unbound.traceFraction();
    unbound.setTraceBsp(nullptr);
    EXPECT_EQ(unbound.traceBox(W(0, 0, 64), W(0, 10, 64), {}, {}, nullptr, CONTENTS_SOLID), 0);
    EXPECT_EQ(unbound.traceEndPos(), before);
    EXPECT_EQ(unbound.traceFraction(), fraction);
    EXPECT_EQ(unbound.traceHitModel(), 0);
}

TEST_F(Walls, PropModelIsTracedWhereItsTransformCarriedIt) {
    ::Entity prop(services);
    prop.classname() = "phys_model";
    prop.setModelOffset(W(0, 316, 32));
    prop.transform().setTranslation(W(0, 100, 0) - W(0, 0, 0));  // carried 100 units along map y
    modelEntityTable[3] = &prop;
    const Expect moved = {"moved",        W(0, 0, 32),        W(0, 480, 32),        {}, {},
                          CONTENTS_SOLID, (400 - kEps) / 480, W(0, 400 - kEps, 32), 3,  Vector3f(0, 0, 1),
                          false};
    check(services, moved);
    const Plane* p = services.traceHitPlane();
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->distanceFromPlane(services.traceEndPos()), kEps, 1e-3f) << "the moved plane is the hit plane";

    // Carried to where the map places nothing: a move apart from its map bounds meets it.
    prop.transform().setTranslation(W(0, -250, 0) - W(0, 0, 0));
    const Expect away = {
        "moved off its bounds", W(0, 0, 32), W(0, 200, 32),     {},   {}, CONTENTS_SOLID, (50 - kEps) / 200,
        W(0, 50 - kEps, 32),    3,           Vector3f(0, 0, 1), false};
    check(services, away);

    prop.classname() = "func_static";
    const Expect inPlace = {
        "same model, other class", W(0, 0, 32), W(0, 480, 32),     {},   {}, CONTENTS_SOLID, (300 - kEps) / 480,
        W(0, 300 - kEps, 32),      3,           Vector3f(0, 0, 1), false};
    check(services, inPlace);
}

// The prop turned by 45 degrees about the vertical through its centre: the trace stops where
// a point first lies inside the turned box, found by stepping along the segment.
TEST_F(Walls, TurnedPropIsHitWhereItStands) {
    ::Entity prop(services);
    prop.classname() = "phys_model";
    const Vector3f c = W(0, 316, 32);
    prop.setModelOffset(c);
    for (float degrees : {45.0f, -45.0f}) {
        SCOPED_TRACE(degrees);
        float r = degrees * 3.14159265f / 180;
        // Rows are the model's axes in world space: a turn about world y.
        float m[16] = {std::cos(r), 0, -std::sin(r), 0, 0, 1, 0, 0, std::sin(r), 0, std::cos(r), 0, 0, 0, 0, 1};
        prop.transform().clone(m);
        modelEntityTable[3] = &prop;
        auto inside = [&](const Vector3f& p) {
            // Back into the model's frame: the inverse turn is the transpose.
            Vector3f q = p - c;
            Vector3f l(q.x * m[0] + q.y * m[1] + q.z * m[2], q.x * m[4] + q.y * m[5] + q.z * m[6],
                       q.x * m[8] + q.y * m[9] + q.z * m[10]);
            Vector3f world = l + c;  // where the point lies on the unturned model
            Vector3f lo = W(64, 300, 0), hi = W(-64, 332, 64);
            return world.x > std::min(lo.x, hi.x) && world.x < std::max(lo.x, hi.x) && world.z > std::min(lo.z, hi.z) &&
                   world.z < std::max(lo.z, hi.z) && world.y > 0 && world.y < 64;
        };
        Vector3f start = W(30, 200, 32), end = W(30, 480, 32);
        float firstInside = -1;
        for (float t = 0; t <= 1; t += 1e-5f)
            if (inside(start + (end - start) * t)) {
                firstInside = t;
                break;
            }
        ASSERT_GT(firstInside, 0);
        services.traceBox(start, end, {}, {}, nullptr, CONTENTS_SOLID);
        EXPECT_EQ(services.traceHitModel(), 3);
        float reached = (services.traceEndPos() - start).length() / (end - start).length();
        EXPECT_NEAR(reached, firstInside, 0.5f / 280) << tracetest::str(services.traceEndPos());
    }
}

TEST_F(Walls, BrushWithoutSidesContainsTheStart) {
    // Model 2's brush loses its sides.
    std::vector<unsigned char> file(bytes().begin(), bytes().end());
    const int brushIndex = map->BSPModels()[2].brush;
    bsptest::put<std::int32_t>(
        file, bsptest::recordAt(file, q3::LUMP_BRUSHES, brushIndex, offsetof(q3::RawBrush, n_brushsides)), 0);
    Q3BSP broken(file.data(), file.size(), "maps/broken.bsp", nullptr, nullptr, 1.0f);
    ASSERT_TRUE(broken.isValid()) << broken.error().STLstring();
    services.setTraceBsp(&broken);
    const Expect c = {"no sides", W(0, 232, 64), W(-400, 232, 64), {}, {}, CONTENTS_SOLID, 0, W(-400, 232, 64), -1,
                      {},         true};
    // The next trace sets the flag afresh: in open space with no brush near its path, and above
    // the map where no brush is listed at all.
    const Expect after[] = {
        {"open space", W(0, 0, 64), W(0, 100, 64), {}, {}, CONTENTS_SOLID, 1, W(0, 100, 64), -1, {}, false},
        {"above the map", W(0, 0, 2000), W(0, 100, 2000), {}, {}, CONTENTS_SOLID, 1, W(0, 100, 2000), -1, {}, false},
    };
    for (const Expect& next : after) {
        check(services, c);
        check(services, next);
    }
}

// Two maps of the same shape, one after the other in the same place: the second is traced
// with its own brushes, whether its walls are solid where the first one's were not or the
// other way round.
TEST_F(Walls, NextMapOfTheSameShapeIsTracedAsItIs) {
    std::vector<unsigned char> open(bytes().begin(), bytes().end());
    for (int i = 0; i < map->numSurfaces(); ++i)
        if (map->surfaces()[i].contents & CONTENTS_SOLID)
            bsptest::put<std::int32_t>(
                open, bsptest::recordAt(open, q3::LUMP_SHADERS, i, offsetof(q3::RawShader, contents)), 0);
    const std::vector<unsigned char> solid(bytes().begin(), bytes().end());
    map.reset();
    const Expect wall = {"solid",        W(0, 0, 64),        W(200, 0, 64),        {}, {},
                         CONTENTS_SOLID, (128 - kEps) / 200, W(128 - kEps, 0, 64), 0,  Vector3f(1, 0, 0),
                         false};
    const Expect through = {"open", W(0, 0, 64), W(200, 0, 64), {}, {}, CONTENTS_SOLID, 1, W(200, 0, 64),
                            -1,     {},          false};
    const std::vector<unsigned char>* const maps[] = {&solid, &open, &solid};
    for (const auto* order : maps) {
        auto next = std::make_unique<Q3BSP>(order->data(), order->size(), "maps/next.bsp", nullptr, nullptr, 1.0f);
        ASSERT_TRUE(next->isValid());
        services.setTraceBsp(next.get());
        check(services, order == &solid ? wall : through);
    }
    services.setTraceBsp(nullptr);
}

// The map file with its node tree replaced by one leaf that lists every world brush, in the
// order in which the tree's leaves first list them (first child before second), then the
// brushes no leaf lists: a trace through it clips every brush in list order.
std::vector<unsigned char> everyBrushFile(const std::vector<unsigned char>& file, const Q3BSP& map) {
    const auto& world = map.BSPModels()[0];
    std::vector<unsigned char> flat = file;
    auto append = [&](int lump, const std::vector<std::int32_t>& ints) {
        bsptest::LumpEntry l{std::int32_t(flat.size()), std::int32_t(ints.size() * 4)};
        for (std::int32_t v : ints)
            for (int k = 0; k < 4; ++k)
                flat.push_back(static_cast<unsigned char>((std::uint32_t(v) >> (8 * k)) & 0xff));
        bsptest::setLump(flat, lump, l);
    };
    const std::int32_t big = 65536;
    append(q3::LUMP_NODES, {0, -1, -1, -big, -big, -big, big, big, big});
    std::vector<std::int32_t> all;
    std::vector<bool> listed(size_t(map.numBrushes()), false);
    auto list = [&](int b) {
        if (!listed[size_t(b)]) all.push_back(b);
        listed[size_t(b)] = true;
    };
    std::function<void(int)> gather = [&](int n) {
        if (n >= 0) {
            gather(map.nodes()[n].children[0]);
            gather(map.nodes()[n].children[1]);
            return;
        }
        const auto& leaf = map.leaves()[-(n + 1)];
        for (int k = 0; k < leaf.n_leafbrushes; ++k) list(map.leafbrushes()[leaf.leafbrush + k]);
    };
    gather(0);
    for (int b = 0; b < world.n_brushes; ++b) list(world.brush + b);
    append(q3::LUMP_LEAFBRUSHES, all);
    append(q3::LUMP_LEAFS, {0, 0, -big, -big, -big, big, big, big, 0, 0, 0, std::int32_t(all.size())});
    return flat;
}

// A point that starts inside the floor and leaves it only after it has run into a wall: the
// end-in-solid flag is the floor's as clipped against the wall's hit when the wall comes first
// in list order, else against the requested end. The map with every brush in one leaf in list
// order gives it.
TEST_F(Walls, FlagOfAStartInSolidFollowsListOrder) {
    const std::vector<unsigned char> flat = everyBrushFile(bytes(), *map);
    Q3BSP everyBrush(flat.data(), flat.size(), "maps/flat.bsp", nullptr, nullptr, 1.0f);
    ASSERT_TRUE(everyBrush.isValid()) << everyBrush.error().STLstring();
    EntityServices reference;
    reference.setTraceBsp(&everyBrush);
    // Map x of a wall face and the side it is met from.
    const std::pair<float, float> faces[] = {{128, -1}, {160, 1}, {256, -1}, {288, 1}, {512, -1}, {-512, 1}};
    int set = 0;
    for (const auto& [x, side] : faces) {
        SCOPED_TRACE("face at x " + std::to_string(x));
        const Vector3f start = W(x + side * 8, 0, -0.5f), end = W(x - side * 12, 0, 0.5f);
        services.traceBox(start, end, {}, {}, nullptr, CONTENTS_SOLID);
        reference.traceBox(start, end, {}, {}, nullptr, CONTENTS_SOLID);
        EXPECT_EQ(services.traceFraction(), 0);
        EXPECT_EQ(services.traceEndInSolid(), reference.traceEndInSolid());
        set += services.traceEndInSolid();
    }
    EXPECT_GT(set, 0);
    EXPECT_LT(set, 6);
}

TEST_F(Walls, HitPlaneRecordIsSharedByAllStates) {
    EntityServices other = services;
    services.traceBox(W(0, 0, 64), W(200, 0, 64), {}, {}, nullptr, CONTENTS_SOLID);
    other.traceBox(W(200, 0, 64), W(0, 0, 64), {}, {}, nullptr, CONTENTS_SOLID);
    ASSERT_NE(services.traceHitPlane(), nullptr);
    EXPECT_EQ(services.traceHitPlane(), other.traceHitPlane());
    EXPECT_FLOAT_EQ(services.traceHitPlane()->normal.x, -1) << "the latest hit of any state";
    EXPECT_NEAR(services.traceEndPos().x, W(128 - kEps, 0, 0).x, 1e-3f) << "the end position is the state's own";
}

// A hand-made map: one node over two leaves, and n copies of one 16-unit box brush at the
// origin, all listed in both leaves.
std::vector<unsigned char> manyBrushesMap(int n) {
    mapc::BspData d;
    d.entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    d.shaders.push_back({"textures/base/wall", 0, CONTENTS_SOLID});
    for (const mapc::Vec3& axis : {mapc::Vec3(1, 0, 0), mapc::Vec3(0, 1, 0), mapc::Vec3(0, 0, 1)}) {
        d.planes.push_back({axis, 8});
        d.planes.push_back({mapc::Vec3(-axis.x, -axis.y, -axis.z), 8});
    }
    d.nodes.push_back({0, {-1, -2}, {-1000, -1000, -1000}, {1000, 1000, 1000}});
    for (int leaf = 0; leaf < 2; ++leaf)
        d.leaves.push_back({0, 0, {-1000, -1000, -1000}, {1000, 1000, 1000}, 0, 0, 0, n});
    for (int i = 0; i < n; ++i) {
        d.leafBrushes.push_back(i);
        d.brushes.push_back({0, 6, 0});
    }
    d.models.push_back({{-1000, -1000, -1000}, {1000, 1000, 1000}, 0, 0, 0, n});
    for (int i = 0; i < 6; ++i) d.brushSides.push_back({i, 0});
    const std::vector<std::uint8_t> file = mapc::MAPC_WriteBsp(d);
    return std::vector<unsigned char>(file.begin(), file.end());
}

// Six brush models side by side, more than one block of four bounds: a trace across each is
// stopped by that model, with or without an entity carrying it.
TEST(TraceModels, EachOfSixBrushModelsStopsATraceAcrossIt) {
    std::string text = "{\n\"classname\" \"worldspawn\"\n" + Room({-512, -512, 0}, {512, 512, 512}) + "}\n";
    auto left = [](int i) { return -320.0 + 100 * i; };  // map x of model i + 1
    for (int i = 0; i < 6; ++i)
        text += maptext::Entity({{"classname", "func_static"}}, Box({left(i), -16, 0}, {left(i) + 32, 16, 64}));
    std::unique_ptr<Q3BSP> map = tracetest::compileMap(text);
    ASSERT_EQ(map->numBSPModels(), 7);
    EntityServices s;
    s.setTraceBsp(map.get());
    std::vector<std::unique_ptr<::Entity>> owners;
    for (bool owned : {false, true}) {
        modelEntityTable.clear();
        for (int m = 1; owned && m <= 6; ++m) {
            owners.push_back(std::make_unique<::Entity>(s));
            owners.back()->classname() = "func_static";
            modelEntityTable[m] = owners.back().get();
        }
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(testing::Message() << "model " << i + 1 << (owned ? ", owned" : ""));
            const float x = float(left(i) + 16);
            const Expect c = {"across",       W(x, -100, 32),    W(x, 100, 32),        {},    {},
                              CONTENTS_SOLID, (84 - kEps) / 200, W(x, -16 - kEps, 32), i + 1, Vector3f(0, 0, 1),
                              false};
            check(s, c);
        }
    }
    modelEntityTable.clear();
}

// More brushes in one gathering than the list holds: the rest are not tested, and the log
// says so once per map.
TEST(TraceLimit, GatheringStopsAtTheListSizeAndSaysSoOncePerMap) {
    std::vector<unsigned char> file = manyBrushesMap(MAX_TRACE_BRUSHES + 100);
    vok::base::MemStreamable mem;
    vok::base::logstream(mem);
    Q3BSP first(file.data(), file.size(), "maps/many.bsp", nullptr, nullptr, 1.0f);
    Q3BSP second(file.data(), file.size(), "maps/many2.bsp", nullptr, nullptr, 1.0f);
    ASSERT_TRUE(first.isValid()) << first.error().STLstring();
    EntityServices s;
    for (Q3BSP* map : {&first, &second})
        for (int i = 0; i < 3; ++i) {
            s.traceBox(Vector3f(0, 100, 0), Vector3f(0, -100, 0), {}, {}, map, CONTENTS_SOLID);
            EXPECT_EQ(traceBrushCount, MAX_TRACE_BRUSHES);
            EXPECT_NEAR(s.traceEndPos().y, 8 + kEps, 1e-3f) << "the listed copies still stop the trace";
        }
    vok::base::resetLogstream();
    std::string log(mem.data().begin(), mem.data().end());
    const std::string line = "EntityServices::gatherNodeBrushes: WARNING: more than 65536 brushes in one trace";
    size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    at = log.find(line, at + 1);
    ASSERT_NE(at, std::string::npos) << "once for each map";
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "not once per trace";
}

// One box brush whose first side has a normal so large that the distance of the start
// overflows to infinity: the entering fraction is not a number, so no side can stop the box
// and the brush is passed (it used to report a hit without a plane). The node gets an axial
// plane of its own so that the walk reaches the brush.
TEST(TraceDegenerate, SideWhoseDistanceOverflowsStopsNothing) {
    std::vector<unsigned char> file = manyBrushesMap(1);
    const float huge = 1e38f;  // world normal (huge, huge, 0)
    bsptest::put<float>(file, bsptest::recordAt(file, q3::LUMP_PLANES, 0, offsetof(q3::RawPlane, normal)), -huge);
    bsptest::put<float>(file, bsptest::recordAt(file, q3::LUMP_PLANES, 0, offsetof(q3::RawPlane, normal) + 4), 0);
    bsptest::put<float>(file, bsptest::recordAt(file, q3::LUMP_PLANES, 0, offsetof(q3::RawPlane, normal) + 8), huge);
    bsptest::put<float>(file, bsptest::recordAt(file, q3::LUMP_PLANES, 0, offsetof(q3::RawPlane, dist)), 0);
    bsptest::put<std::int32_t>(file, bsptest::recordAt(file, q3::LUMP_NODES, 0, offsetof(q3::RawNode, plane)), 2);
    Q3BSP map(file.data(), file.size(), "maps/huge.bsp", nullptr, nullptr, 1.0f);
    ASSERT_TRUE(map.isValid()) << map.error().STLstring();
    modelEntityTable.clear();
    EntityServices s;
    s.setTraceBsp(&map);
    const Expect c = {"start distance infinite, end distance 0",
                      Vector3f(2, 2, 0),
                      Vector3f(1, -1, 0),
                      {},
                      {},
                      CONTENTS_SOLID,
                      1,
                      Vector3f(1, -1, 0),
                      -1,
                      {},
                      true};
    check(s, c);
}

// oa_dm1: from every spawn point the floor lies below within a short fall, the map is closed
// around it, and a point below the floor starts in solid.
TEST(RealMap, SpawnPointsOfOaDm1) {
    ASSERT_TRUE(openarena::mount()) << "OpenArena maps are not installed";
    std::vector<unsigned char> file = bsptest::readFile("maps/oa_dm1.bsp");
    ASSERT_FALSE(file.empty());
    Q3BSP map(file.data(), file.size(), "maps/oa_dm1.bsp", nullptr, nullptr, 1.0f);
    ASSERT_TRUE(map.isValid());
    modelEntityTable.clear();
    EntityServices s;
    s.setTraceBsp(&map);
    ParsedEntityString parsed = G_ParseEntityString(map.entities().STLstring());
    int spawns = 0;
    for (const EntityBlock& block : parsed.blocks) {
        std::string cls, origin;
        for (const EntityPair& p : block.pairs) {
            if (p.key == "classname") cls = p.value;
            if (p.key == "origin") origin = p.value;
        }
        if (cls != "info_player_deathmatch") continue;
        ++spawns;
        Vector3f o = G_ReadFloat3(origin);
        Q3ToWorld(o);
        SCOPED_TRACE("spawn at " + origin);
        float f = s.traceBox(o, o - Vector3f(0, 256, 0), {}, {}, nullptr, CONTENTS_SOLID);
        ASSERT_LT(f, 1);
        EXPECT_EQ(s.traceHitModel(), 0);
        ASSERT_NE(s.traceHitPlane(), nullptr);
        EXPECT_GT(s.traceHitPlane()->normal.y, 0.7f);
        float fall = o.y - s.traceEndPos().y;
        EXPECT_GT(fall, 0);
        EXPECT_LT(fall, 80);
        Vector3f floor = s.traceEndPos();
        for (int k = 0; k < 8; ++k) {
            float r = k * 3.14159265f / 4;
            Vector3f dir(std::cos(r), 0, std::sin(r));
            EXPECT_LT(s.traceBox(o, o + dir * 8192, {}, {}, nullptr, CONTENTS_SOLID), 1) << "direction " << k;
        }
        Vector3f lo(-10, 0, -10), hi(10, 54, 10);
        EXPECT_LT(s.traceBox(floor + Vector3f(0, 1, 0), floor + Vector3f(0, 1, 0) - Vector3f(0, 64, 0), lo, hi, nullptr,
                             CONTENTS_SOLID),
                  1)
            << "the player box lands too";
        EXPECT_EQ(s.traceBox(floor - Vector3f(0, 4, 0), floor + Vector3f(0, 4, 0), {}, {}, nullptr, CONTENTS_SOLID), 0);
        EXPECT_EQ(s.traceHitModel(), -1);
        EXPECT_EQ(s.traceHitPlane(), nullptr);
    }
    EXPECT_GT(spawns, 4);
}

// oa_dm1 with its node tree replaced by one leaf that lists every world brush: the trace then
// clips all of them, so its results are those the tree walk must reproduce, from starts in the
// map's open space and outside it (where brushes reach far past the bounds of the leaves that
// list them). The leaf lists the brushes in the order in which the tree's leaves first list
// them (first child before second), the order the end-in-solid flag follows. Only where a box
// that starts in solid stops differs: the walk takes the first brush holding it that it meets.
TEST(RealMap, TreeWalkFindsWhatClippingEveryBrushFinds) {
    ASSERT_TRUE(openarena::mount()) << "OpenArena maps are not installed";
    std::vector<unsigned char> file = bsptest::readFile("maps/oa_dm1.bsp");
    ASSERT_FALSE(file.empty());
    Q3BSP map(file.data(), file.size(), "maps/oa_dm1.bsp", nullptr, nullptr, 1.0f);
    ASSERT_TRUE(map.isValid());
    const auto& world = map.BSPModels()[0];

    std::vector<unsigned char> flat = everyBrushFile(file, map);
    Q3BSP everyBrush(flat.data(), flat.size(), "maps/flat.bsp", nullptr, nullptr, 1.0f);
    ASSERT_TRUE(everyBrush.isValid()) << everyBrush.error().STLstring();

    modelEntityTable.clear();
    EntityServices walked, flatState;
    walked.setTraceBsp(&map);
    flatState.setTraceBsp(&everyBrush);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 1);
    // A point, the player's box and a box larger than the player's.
    const Vector3f boxes[3][2] = {{{0, 0, 0}, {0, 0, 0}}, {{-10, 0, -10}, {10, 54, 10}}, {{-48, 0, -48}, {48, 80, 48}}};
    int hits = 0, solid = 0, outside = 0, endInSolid = 0;
    for (int i = 0; i < 20000; ++i) {
        Vector3f p(world.mins.x + (world.maxs.x - world.mins.x) * u(rng),
                   world.mins.y + (world.maxs.y - world.mins.y) * u(rng),
                   world.mins.z + (world.maxs.z - world.mins.z) * u(rng));
        Vector3f d(u(rng) * 2 - 1, u(rng) * 2 - 1, u(rng) * 2 - 1);
        int n = 0;
        while (n >= 0) {
            const auto& node = map.nodes()[n];
            n = node.children[map.planes()[node.plane].distanceFromPlane(p) >= 0 ? 0 : 1];
        }
        outside += map.leaves()[-(n + 1)].cluster < 0;
        const float lengths[] = {0, 2.56f, 64, 2048};
        const float length = lengths[i % 4];
        const Vector3f& lo = boxes[i % 3][0];
        const Vector3f& hi = boxes[i % 3][1];
        Vector3f end = p + d * length;
        // Every third with all contents bits: the map's clip, fog and water brushes then take part too.
        const int mask = i / 12 % 3 == 2 ? ~0 : CONTENTS_SOLID;
        float a = walked.traceBox(p, end, lo, hi, nullptr, mask);
        float b = flatState.traceBox(p, end, lo, hi, nullptr, mask);
        SCOPED_TRACE("trace " + std::to_string(i) + " from " + tracetest::str(p) + " to " + tracetest::str(end));
        ASSERT_NEAR(a, b, 1e-4f);
        ASSERT_EQ(walked.traceHitModel(), flatState.traceHitModel());
        ASSERT_EQ(walked.traceEndInSolid(), flatState.traceEndInSolid());
        const bool inSolid = walked.traceHitModel() == -1 && a == 0 && length > 0;
        solid += inSolid;
        if (inSolid) continue;
        ASSERT_NEAR((walked.traceEndPos() - flatState.traceEndPos()).length(), 0, 1e-2f);
        ASSERT_EQ(walked.traceHitPlane() != nullptr, flatState.traceHitPlane() != nullptr);
        hits += walked.traceHitModel() == 0;
        endInSolid += walked.traceEndInSolid();
    }
    EXPECT_GT(hits, 300);
    EXPECT_GT(solid, 100);
    EXPECT_GT(outside, 1000);
    EXPECT_GT(endInSolid, 300);
}

}  // namespace
