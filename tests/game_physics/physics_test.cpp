// The physics wrapper: the step accumulator, the map's static mesh, test boxes, brush-model
// props with their moved trace planes, and the limits of bad maps.
#include <gtest/gtest.h>

#include <cstddef>

#include <cmath>
#include <fstream>
#include <functional>
#include <vector>

#include "tests/support/GameTesting.h"
#include "tests/support/TraceTesting.h"
#include "tests/support/BspTesting.h"
#include "game/physics.h"
#include "tests/support/MapText.h"
#include "vok/scene/RenderableMeshNode.h"

namespace q3 = vok::scene::q3;

using gametest::LogCapture;
using tracetest::W;
using vok::math::Plane;
using vok::math::Vector3f;
using vok::scene::CONTENTS_SOLID;

namespace {

const float h = PH_STEP;

// Where the kit test's body was after a step.
std::vector<float> stepPosition;

TEST(PhysicsAccumulator, StepsAndRemainderPerFrame) {
    PH_Init();
    struct Case {
        const char* name;
        std::vector<float> frames;  // in steps of h
        std::vector<int> steps;     // steps run by each frame
        float left;                 // accumulator after the last frame, in steps of h
    } cases[] = {
        {"exactly one step each frame never steps", {1, 1, 1, 1}, {0, 0, 0, 0}, 0},
        {"two steps run one", {2}, {1}, 0},
        {"two and a half run two", {2.5f}, {2}, -0.5f},
        {"1.2 runs one and owes 0.8", {1.2f}, {1}, -0.8f},
        {"half steps add up to one that runs none", {0.5f, 0.5f}, {0, 0}, 0},
        {"1/60 s frames run one step each", {2, 2, 2}, {1, 1, 1}, 0},
        {"a debt is paid by the next frame", {1.2f, 1.2f}, {1, 0}, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        physicsTimeAccumulator = 0;
        for (size_t i = 0; i < c.frames.size(); ++i)
            EXPECT_EQ(PH_StepAccumulated(c.frames[i] * h), c.steps[i]) << "frame " << i;
        EXPECT_NEAR(physicsTimeAccumulator, c.left * h, 1e-6f);
    }
    // PH_Frame takes the game's frame time.
    physicsTimeAccumulator = 0;
    tracetest::setFrameTimes(2.5f * h, 0);
    PH_Frame();
    EXPECT_NEAR(physicsTimeAccumulator, -0.5f * h, 1e-6f);
    physicsTimeAccumulator = 0;
    PH_Shutdown();
}

TEST(PhysicsWinding, SquareOnThePlaneAndItsSplit) {
    Winding w;
    MakeWindingFromPlane(Plane(Vector3f(0, 1, 0), 5), w);
    ASSERT_EQ(w.numPoints, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(w.points[i].y, 5);
        EXPECT_FLOAT_EQ(std::fabs(w.points[i].x), 8192);
        EXPECT_FLOAT_EQ(std::fabs(w.points[i].z), 8192);
    }
    Winding front, back;
    PH_ClipWinding(w, Plane(Vector3f(1, 0, 0), 100), &front, &back, 0.01f);
    ASSERT_EQ(front.numPoints, 4);
    ASSERT_EQ(back.numPoints, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(front.points[i].x, 100 - 0.01f);
        EXPECT_LE(back.points[i].x, 100 + 0.01f);
    }
    // The input may be an output; a plane that misses leaves one side empty.
    PH_ClipWinding(back, Plane(Vector3f(1, 0, 0), 9000), nullptr, &back, 0.01f);
    EXPECT_EQ(back.numPoints, 4);
    PH_ClipWinding(back, Plane(Vector3f(1, 0, 0), 9000), &front, nullptr, 0.01f);
    EXPECT_EQ(front.numPoints, 0);

    LogCapture log;
    MakeWindingFromPlane(Plane(Vector3f(NAN, NAN, NAN), 1), w);
    EXPECT_TRUE(log.has("MakeWindingFromPlane: no axis found"));
}

// What the kit refuses before Bullet sees it: Bullet's hull builder loops forever on points
// that are not finite, and rounding must not let a flat set of large coordinates pass as a
// volume.
TEST(PhysicsKit, RefusesWhatBulletCannotTake) {
    physWorld world = physCreateWorld(nullptr, nullptr);
    auto box = [](Vector3f lo, Vector3f hi) {
        std::vector<Vector3f> p;
        for (int i = 0; i < 8; ++i) p.emplace_back(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
        return p;
    };
    auto with = [](std::vector<Vector3f> p, Vector3f last) {
        p.back() = last;
        return p;
    };
    const float inf = INFINITY, far = 2 * PHYS_MAX_COORD;
    struct Hull {
        const char* name;
        std::vector<Vector3f> points;
        bool built;
    } hulls[] = {
        {"a cube", box({-8, -8, -8}, {8, 8, 8}), true},
        {"a slab an eighth of a unit thick", box({-64, 0, -64}, {64, 0.125f, 64}), true},
        {"a cube far out but inside", box({100000, 0, 0}, {100064, 64, 64}), true},
        {"three points", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, false},
        {"a flat square", box({-64, 0, -64}, {64, 0, 64}), false},
        {"a flat square of large coordinates", box({-100000, 5, -100000}, {100000, 5, 100000}), false},
        {"a NaN point", with(box({-8, -8, -8}, {8, 8, 8}), {NAN, 0, 0}), false},
        {"an infinite point", with(box({-8, -8, -8}, {8, 8, 8}), {0, -inf, 0}), false},
        {"a point beyond the world", with(box({-8, -8, -8}, {8, 8, 8}), {0, 0, far}), false},
    };
    for (const Hull& h : hulls) {
        physCollision c = physCreateConvexHull(world, int(h.points.size()), &h.points[0].x, sizeof(Vector3f), nullptr);
        EXPECT_EQ(c != nullptr, h.built) << h.name;
        if (c) physReleaseCollision(world, c);
    }
    const float offsetFar[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, far, 0, 1};
    const std::vector<Vector3f> cube = box({-8, -8, -8}, {8, 8, 8});
    EXPECT_EQ(physCreateConvexHull(world, 8, &cube[0].x, sizeof(Vector3f), offsetFar), nullptr);
    EXPECT_EQ(physCreateBox(world, 10, NAN, 10, nullptr), nullptr);
    EXPECT_EQ(physCreateBox(world, inf, 10, 10, nullptr), nullptr);
    EXPECT_EQ(physCreateBox(world, 10, 10, 10, offsetFar), nullptr);

    physCollision tree = physCreateTreeCollision(world, nullptr);
    physTreeBeginBuild(tree);
    const float good[9] = {0, 0, 0, 1, 0, 0, 0, 0, 1}, bad[9] = {0, 0, 0, NAN, 0, 0, 0, 0, far};
    EXPECT_EQ(physTreeAddFace(tree, 3, good, 12, 0), 1);
    EXPECT_EQ(physTreeAddFace(tree, 3, bad, 12, 1), 0);
    physTreeEndBuild(tree, 0);
    physReleaseCollision(world, tree);

    // A refused matrix, mass or force leaves the body as it was: it stays where it was put.
    physCollision b = physCreateBox(world, 10, 10, 10, nullptr);
    physBody body = physCreateBody(world, b);
    physReleaseCollision(world, b);
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    EXPECT_EQ(physSetMatrix(body, m), 1);
    for (float bad : {NAN, inf, far}) {
        float shifted[16];
        std::copy(m, m + 16, shifted);
        shifted[13] = bad;
        EXPECT_EQ(physSetMatrix(body, shifted), 0) << bad;
    }
    stepPosition.clear();
    physSetMassMatrix(body, NAN, 1, 1, 1);
    physSetMassMatrix(body, 2, 200, 200, 200);
    const float farCentre[3] = {inf, 0, 0};
    physSetCentreOfMass(body, farCentre);
    physSetForceCallback(body, [](physBody b) {
        const float f[3] = {0, -INFINITY, 0};
        physSetForce(b, f);
    });
    physSetTransformCallback(body,
                             [](physBody, const float* matrix) { stepPosition.assign(matrix + 12, matrix + 15); });
    physSetAutoFreeze(body, 0);
    physUpdate(world, PH_STEP);
    ASSERT_EQ(stepPosition.size(), 3u) << "the body was simulated";
    EXPECT_EQ(stepPosition, std::vector<float>({5, 6, 7}));
    physDestroyWorld(world);
}

// A prop of the tests: carries a brush model, falls under gravity as its velocity changes and
// gets its body when it spawns.
class TestProp : public ::Entity {
public:
    explicit TestProp(const EntityServices& s) : ::Entity(s) { classname_ = "phys_model"; }
    void spawn() override { PH_AddBspModel(this); }
    void think() override {
        ::Entity::think();
        velocity_.y -= 800 * services.frameTime();
    }
};

Entity* createTestProp(EntityServices* s) { return new TestProp(*s); }

std::string floorRoom(const std::string& extra, const std::string& tex = "base/wall") {
    return "{\n\"classname\" \"worldspawn\"\n" + maptext::Room({-256, -256, 0}, {256, 256, 256}, tex) + "}\n" +
           "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"-200 -200 30\"\n}\n" + extra;
}

class PhysicsWorld : public gametest::GameWorldTest {
protected:
    void SetUp() override {
        GameWorldTest::SetUp();
        G_RegisterEntityClass("phys_model", createTestProp);
        physicsTimeAccumulator = 0;
    }
    void TearDown() override {
        GameWorldTest::TearDown();
        PH_Shutdown();
    }
    void load(const std::string& text) {
        writeMap("test", text);
        C_ExecuteLine("map test");
        ASSERT_TRUE(worldBsp && worldBsp->isValid());
    }
    // Game ticks of 1/60 s.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            tracetest::setFrameTimes(1.0f / 60, 1.0f / 60);
            G_RunFrame();
        }
    }
    TestProp* prop() {
        for (int i = 0; i < numWorldEntities; ++i)
            if (auto* p = dynamic_cast<TestProp*>(worldEntities[i])) return p;
        return nullptr;
    }
};

vok::scene::RenderableMeshNode* testBoxNode() {
    for (vok::scene::Node* n : worldBsp->renderables())
        if (n->name() == vok::base::String("bla")) return static_cast<vok::scene::RenderableMeshNode*>(n);
    return nullptr;
}

TEST_F(PhysicsWorld, TestBoxFallsAndRestsOnTheFloorAndOutlivesARestart) {
    load(floorRoom(""));
    PH_SpawnTestBox(W(0, 0, 100));
    auto* node = testBoxNode();
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->transform().position().y, 100) << "shown at once where it starts";
    ticks(180);
    EXPECT_NEAR(node->transform().position().y, 15, 1.0f);
    EXPECT_NEAR(node->transform().position().x, 0, 1.0f);
    C_ExecuteLine("maprestart");
    ticks(1);
    PH_SpawnTestBox(W(0, 0, 100));  // a second box lands on the first
    ticks(180);
    EXPECT_NEAR(node->transform().position().y, 15, 1.0f) << "the first box stays through the restart";
}

TEST_F(PhysicsWorld, PropRestsOnTheFloorAndTheTraceStopsAtItsMovedPlanes) {
    load(floorRoom(maptext::Entity({{"classname", "phys_model"}}, maptext::Box({-32, -32, 64}, {32, 32, 96}))));
    TestProp* p = prop();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(entityBodyCount, 1);
    EXPECT_NEAR(p->modelOffset().y, 80, 1e-3f) << "the loader's offset: the middle of the model";
    ticks(240);
    EXPECT_NEAR(p->transform()[13], -64, 1.5f) << "the prop fell 64 units onto the floor";
    EXPECT_NEAR(p->transform()[5], 1, 1e-3f) << "and lies flat";
    EntityServices s(worldBsp, renderer, nullptr);
    float f = s.traceBox(W(0, 0, 200), W(0, 0, 0), {}, {}, nullptr, CONTENTS_SOLID);
    EXPECT_LT(f, 1);
    EXPECT_EQ(s.traceHitModel(), p->modelIndex());
    EXPECT_NEAR(s.traceEndPos().y, 32, 1.5f) << "the moved top, not the top the map gives (96)";
    ASSERT_NE(s.traceHitPlane(), nullptr);
    EXPECT_NEAR(s.traceHitPlane()->normal.y, 1, 1e-3f);

    // A restart destroys the prop's body and its respawn makes a new one at the start.
    C_ExecuteLine("maprestart");
    ticks(1);
    EXPECT_EQ(entityBodyCount, 1);
    ASSERT_NE(prop(), nullptr);
    EXPECT_NEAR(prop()->transform()[13], 0, 1.0f);
}

// Gravity reaches the body as the force 2 x dv / dt on its mass 2: a free fall of 800 units/s^2.
TEST_F(PhysicsWorld, PropFallsAtTheEntitysGravity) {
    load(floorRoom(maptext::Entity({{"classname", "phys_model"}}, maptext::Box({-32, -32, 128}, {32, 32, 160}))));
    // A 1/60 s frame runs one step of h; the first think's change acts from the second step.
    // n steps under 800 units/s^2 fall 800 h^2 n (n + 1) / 2.
    ticks(30);
    const int n = 29;
    EXPECT_NEAR(prop()->transform()[13], -800 * h * h * n * (n + 1) / 2, 1.0f) << "24 units";
}

// An L of a large block and a thin arm out over the floor at its top: the mean of the face
// vertices (the frame origin) lies beyond the block's foot, the centre of volume well inside it.
// Turning about the centre of volume, the prop lands on the block and stays upright.
TEST_F(PhysicsWorld, PropTurnsAboutItsCentreOfVolume) {
    const std::string l = maptext::Box({-32, -32, 64}, {32, 32, 128}) + maptext::Box({32, -8, 112}, {160, 8, 128});
    load(floorRoom(maptext::Entity({{"classname", "phys_model"}}, l)));
    TestProp* p = prop();
    ASSERT_NE(p, nullptr);
    ASSERT_GT(-p->modelOffset().x, 32) << "the frame origin lies beyond the block";
    ticks(240);
    EXPECT_NEAR(p->transform()[5], 1, 1e-2f) << "the prop tipped over";
    EXPECT_NEAR(p->transform()[13], -64, 1.5f) << "it rests on the block's foot";
}

TEST_F(PhysicsWorld, NoForceWhileThePreviousFrameTimeIsZero) {
    load(floorRoom(maptext::Entity({{"classname", "phys_model"}}, maptext::Box({-32, -32, 64}, {32, 32, 96}))));
    for (int i = 0; i < 60; ++i) {
        tracetest::setFrameTimes(1.0f / 60, 0);
        G_RunFrame();
    }
    EXPECT_NEAR(prop()->transform()[13], 0, 1e-3f);
}

TEST_F(PhysicsWorld, BadBrushModelsGetNoBodyAndALogLine) {
    // Twelve brushes give the map enough sides for a brush of 70.
    std::string boxes;
    for (int i = 0; i < 6; ++i) boxes += maptext::Box({-200.0 + i * 40, 100, 0}, {-180.0 + i * 40, 120, 20});
    load(floorRoom(maptext::Entity({{"classname", "func_static"}}, maptext::Box({-32, -32, 64}, {32, 32, 96}))) +
         "{\n\"classname\" \"func_group\"\n" + boxes + "}\n");
    ::Entity e(EntityServices(worldBsp, renderer, nullptr));
    LogCapture log;
    const int mapBodies = entityBodyCount;  // the map's own func_static has one
    e.setKey("model", "*99");
    PH_AddBspModel(&e);
    EXPECT_TRUE(log.has("PH_AddBspModel: WARNING: model 99 is not among the map's 2 models"));
    EXPECT_EQ(entityBodyCount, mapBodies);

    e.setKey("model", "*1");
    int saved = entityBodyCount;
    entityBodyCount = MAX_ENTITY_BODIES;
    PH_AddBspModel(&e);
    EXPECT_TRUE(log.has("PH_AddBspModel: MAX_ENTITY_BODIES exceeded\n"));
    EXPECT_EQ(entityBodyCount, MAX_ENTITY_BODIES);
    entityBodyCount = saved;
}

TEST_F(PhysicsWorld, BrushOfMoreSidesThanTheWindingsHoldIsLeftOut) {
    std::string boxes;
    for (int i = 0; i < 12; ++i) boxes += maptext::Box({-200.0 + i * 30, 100, 0}, {-190.0 + i * 30, 120, 20});
    std::string text =
        floorRoom(maptext::Entity({{"classname", "func_static"}}, maptext::Box({-32, -32, 64}, {32, 32, 96})) +
                  "{\n\"classname\" \"func_group\"\n" + boxes + "}\n");
    std::vector<unsigned char> file;
    {
        std::vector<std::uint8_t> bytes = tracetest::compileBytes(text);
        file.assign(bytes.begin(), bytes.end());
    }
    auto map = tracetest::loadBytes(std::vector<std::uint8_t>(file.begin(), file.end()));
    ASSERT_GE(map->numBrushsides(), 70);
    // Model 1's brush takes the first 70 sides of the map.
    const int brush = map->BSPModels()[1].brush;
    bsptest::put<std::int32_t>(file,
                               bsptest::recordAt(file, q3::LUMP_BRUSHES, brush, offsetof(q3::RawBrush, brushside)), 0);
    bsptest::put<std::int32_t>(
        file, bsptest::recordAt(file, q3::LUMP_BRUSHES, brush, offsetof(q3::RawBrush, n_brushsides)), 70);
    std::ofstream(dir / "maps" / "many.bsp", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    C_ExecuteLine("map many");
    ASSERT_TRUE(worldBsp && worldBsp->isValid());
    ::Entity e(EntityServices(worldBsp, renderer, nullptr));
    e.setKey("model", "*1");
    LogCapture log;
    const int mapBodies = entityBodyCount;  // the map's own func_static has one
    PH_AddBspModel(&e);
    EXPECT_TRUE(log.has("PH_AddBspModel: WARNING: brush " + std::to_string(brush) + " has 70 sides, more than 64"));
    EXPECT_EQ(entityBodyCount, mapBodies + 1) << "the model keeps a body without the brush";
    ticks(10);
}

TEST_F(PhysicsWorld, MapWithoutPolygonFacesHasAnEmptyMesh) {
    load(floorRoom("", "common/nodraw"));
    PH_SpawnTestBox(W(0, 0, 100));
    ticks(60);
    auto* node = testBoxNode();
    ASSERT_NE(node, nullptr);
    EXPECT_LT(node->transform().position().y, 0) << "nothing to land on";
}

}  // namespace

namespace hostile {

using Bytes = std::vector<unsigned char>;

// The raw plane of model *1's side whose normal is normal (map axes) at the distance dist.
std::size_t planeOfModelSide(const Bytes& file, Vector3f normal, float dist) {
    const auto model = bsptest::record<q3::RawModel>(file, q3::LUMP_MODELS, 1);
    for (int b = model.brush; b < model.brush + model.n_brushes; ++b) {
        const auto brush = bsptest::record<q3::RawBrush>(file, q3::LUMP_BRUSHES, b);
        for (int s = brush.brushside; s < brush.brushside + brush.n_brushsides; ++s) {
            const int plane = bsptest::record<q3::RawBrushSide>(file, q3::LUMP_BRUSHSIDES, s).plane;
            const auto p = bsptest::record<q3::RawPlane>(file, q3::LUMP_PLANES, plane);
            if (Vector3f(p.normal[0], p.normal[1], p.normal[2]) == normal && p.dist == dist)
                return bsptest::recordAt(file, q3::LUMP_PLANES, plane);
        }
    }
    ADD_FAILURE() << "model *1 has no such side";
    return 0;
}

void setPlane(Bytes& file, std::size_t at, Vector3f normal, float dist) {
    bsptest::put(file, at, q3::RawPlane{{normal.x, normal.y, normal.z}, dist});
}

// Moves every vertex of the model's faces (or of the world's) by the offset.
void moveVertices(Bytes& file, int modelIndex, Vector3f by) {
    const auto model = bsptest::record<q3::RawModel>(file, q3::LUMP_MODELS, modelIndex);
    for (int f = model.face; f < model.face + model.n_faces; ++f) {
        const auto face = bsptest::record<q3::RawFace>(file, q3::LUMP_FACES, f);
        for (int v = face.vertex; v < face.vertex + face.n_vertexes; ++v) {
            const std::size_t at = bsptest::recordAt(file, q3::LUMP_VERTEXES, v, offsetof(q3::RawVertex, position));
            auto p = bsptest::get<Vector3f>(file, at);
            bsptest::put(file, at, p + by);
        }
    }
}

}  // namespace hostile

// A room with two props, model *1 with one value of the map made hostile and a plain model *2:
// *1 gets no body and one warning naming the map and the model, *2 its body, and the game plays
// on. The first case is the plane normal that made the kit's hull builder loop forever: the
// test would hang without the checks (ctest's timeout of the test stops it).
TEST_F(PhysicsWorld, HostileMapValueGetsOneWarningAndTheMapPlaysOn) {
    // Model *1's +x side lies at x = 32 (map axes); the side facing -x at x = -32.
    const Vector3f plusX(1, 0, 0);
    struct Case {
        const char* name;
        std::function<void(hostile::Bytes&)> patch;
        std::string warning;
        int bodies;
    } cases[] = {
        {"a normal of length 1.655e35",
         [&](hostile::Bytes& f) {
             hostile::setPlane(f, hostile::planeOfModelSide(f, {0, 0, -1}, -64), {-1.655e35f, 0, -1}, 0);
         },
         "PH_AddBspModel: WARNING: maps/hostile.bsp: model *1 gets no body: brush 6 side 4 has the plane normal "
         "(1.655e+35 -1 0) at the distance 0\n",
         1},
        {"a normal 1% short of unit length",
         [&](hostile::Bytes& f) {
             hostile::setPlane(f, hostile::planeOfModelSide(f, plusX, 32), {0.99f, 0, 0}, 32);
         },
         "model *1 gets no body: brush 6 side 1 has the plane normal (-0.99 0 0) at the distance 32\n", 1},
        {"a distance far beyond the world",
         [&](hostile::Bytes& f) { hostile::setPlane(f, hostile::planeOfModelSide(f, plusX, 32), plusX, 1e30f); },
         "model *1 gets no body: brush 6 side 1 has the plane normal (-1 0 0) at the distance 1e+30\n", 1},
        {"a side that flattens the brush to no volume",
         [&](hostile::Bytes& f) { hostile::setPlane(f, hostile::planeOfModelSide(f, plusX, 32), plusX, -32); },
         "model *1 gets no body: brush 6 has no convex hull (4 points: too few, flat or beyond the physics world)\n",
         1},
        {"faces far beyond the world, which place the body there",
         [&](hostile::Bytes& f) {
             hostile::moveVertices(f, 1, {1e30f, 0, 0});
         },
         "model *1 gets no body: its offset (-1e+30 ", 1},
        {"world faces far beyond the world: only their triangles are left out",
         [&](hostile::Bytes& f) {
             hostile::moveVertices(f, 0, {3e5f, 0, 0});
         },
         "PH_LoadWorld: WARNING: maps/hostile.bsp: ", 2},
    };
    const std::string text =
        floorRoom(maptext::Entity({{"classname", "phys_model"}}, maptext::Box({-32, -32, 64}, {32, 32, 96})) +
                  maptext::Entity({{"classname", "phys_model"}}, maptext::Box({100, 100, 70}, {140, 140, 100})));
    const std::vector<std::uint8_t> compiled = tracetest::compileBytes(text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hostile::Bytes file(compiled.begin(), compiled.end());
        c.patch(file);
        std::ofstream(dir / "maps" / "hostile.bsp", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        LogCapture log;
        C_ExecuteLine("map hostile");
        ASSERT_TRUE(worldBsp && worldBsp->isValid()) << log.text();
        EXPECT_TRUE(log.has(c.warning)) << log.text();
        EXPECT_EQ(log.count(": WARNING: maps/hostile.bsp"), 1) << log.text();
        EXPECT_EQ(entityBodyCount, c.bodies);
        ticks(60);
        EXPECT_TRUE(playerEntity != nullptr) << "the map loaded to the end";
    }
}
