/*
 * Exercises the physics kit's C API by dropping boxes, hulls and compounds onto a triangle-soup
 * floor and reading back what the callbacks report. The Kit fixture builds a fresh world per test,
 * and every dynamic body carries a Probe through its user data. During each physUpdate sub-step,
 * probeForce applies the probe's force and probeTransform copies the body's 16-float matrix, whose
 * elements 12 to 14 hold the translation. Collisions are released right after a body or compound
 * is made from them and are then still simulated, so the holder must keep its own reference.
 * Timing assertions count callbacks at 1/120 s per step.
 */
#include "physkit/physkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// 1/120 s is shorter than the 1/100 s that the fixture's minimum frame rate allows, so each update
// is one sub-step.
const float kStep = 1.0f / 120.0f;

// What the callbacks saw, one record per body (the body's user data points at it).
struct Probe {
    float force[3] = {0, 0, 0};
    bool pushOnce = false;       // set the force only in the first callback
    // Counts every callback, including those that return without setting a force.
    int forceCalls = 0;
    int transformCalls = 0;
    // Stays all zeros until the first transform callback.
    float matrix[16] = {};
};

void probeForce(physBody body) {
    auto* p = static_cast<Probe*>(physGetUserData(body));
    ++p->forceCalls;
    // With pushOnce set, later callbacks leave the force unset. The test on single pushes shows an
    // unset force does not act, so velocity then stays constant.
    if (p->pushOnce && p->forceCalls > 1)
        return;
    physSetForce(body, p->force);
}

void probeTransform(physBody body, const float* m) {
    auto* p = static_cast<Probe*>(physGetUserData(body));
    ++p->transformCalls;
    for (int i = 0; i < 16; ++i)
        p->matrix[i] = m[i];
}

void identityAt(float* m, float x, float y, float z) {
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    m[12] = x;
    m[13] = y;
    m[14] = z;
}

struct Kit : ::testing::Test {
    physWorld world = nullptr;

    void SetUp() override {
        world = physCreateWorld(nullptr, nullptr);
        int g = physDefaultGroupId(world);
        physSetMaterialCollidable(world, g, g, 1);
        // The world box reaches down to -3000; the mass test drops a body at -2990 to reach its
        // lower edge.
        float lo[3] = {-3000, -3000, -3000}, hi[3] = {1000, 1000, 1000};
        physSetWorldSize(world, lo, hi);
        physSetSolverModel(world, 0);
        physSetFrictionModel(world, 0);
        // Steps longer than 1/100 s are split into sub-steps. For example, 1/50 s runs as two,
        // each with its own force and transform callback.
        physSetMinimumFrameRate(world, 100);
    }
    void TearDown() override { physDestroyWorld(world); }

    // A static floor at y = 0 spanning +-half on x and z, as two triangles of a soup.
    physBody floor(float half, bool faces = true) {
        physCollision tree = physCreateTreeCollision(world, nullptr);
        physTreeBeginBuild(tree);
        if (faces) {
            // Vertex records of 5 floats (position first), as a map's vertices carry more.
            float quad[4][5] = {{-half, 0, -half, 9, 9}, {-half, 0, half, 9, 9}, {half, 0, half, 9, 9}, {half, 0, -half, 9, 9}};
            float tri0[15], tri1[15];
            // Vertex order 0,1,2 gives (v1 − v0) × (v2 − v0) = (0, 0, 2h) × (2h, 0, 2h) = (0, 4h²,
            // 0), so both triangles wind with their normal pointing up, +y.
            int a[3] = {0, 1, 2}, b[3] = {0, 2, 3};
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 5; ++c) {
                    tri0[k * 5 + c] = quad[a[k]][c];
                    tri1[k * 5 + c] = quad[b[k]][c];
                }
            physTreeAddFace(tree, 3, tri0, 5 * sizeof(float), 0);
            physTreeAddFace(tree, 3, tri1, 5 * sizeof(float), 1);
        }
        physTreeEndBuild(tree, 0);
        physBody body = physCreateBody(world, tree);
        // The body is still used after this release, so it must keep its own hold on the tree.
        physReleaseCollision(world, tree);
        float m[16];
        identityAt(m, 0, 0, 0);
        physSetMatrix(body, m);
        // The floor never freezes, and the unfreeze call adds it to the simulation.
        physSetAutoFreeze(body, 0);
        physUnfreezeBody(world, body);
        return body;
    }

    // A dynamic body of the collision with the probe's callbacks, at (x, y, z).
    physBody dynamic(physCollision shape, Probe& probe, float x, float y, float z, bool autoFreeze, float mass = 2) {
        physBody body = physCreateBody(world, shape);
        physReleaseCollision(world, shape);
        // The user data must be set before the first physUpdate, because both callbacks read it
        // without a null check.
        physSetUserData(body, &probe);
        physSetForceCallback(body, probeForce);
        physSetTransformCallback(body, probeTransform);
        physSetContinuousCollision(body, 1);
        // With mass 2, an inertia of 300 is above 100 × mass and, per the inertia test, acts as
        // 200.
        physSetMassMatrix(body, mass, 300, 300, 300);
        float m[16];
        identityAt(m, x, y, z);
        physSetMatrix(body, m);
        physSetAutoFreeze(body, autoFreeze ? 1 : 0);
        physUnfreezeBody(world, body);
        return body;
    }

    void run(int steps, float dt = kStep) {
        for (int i = 0; i < steps; ++i)
            physUpdate(world, dt);
    }
};

physCollision cubeHull(physWorld world, float cx, float cy, float cz, float half) {
    std::vector<float> pts;
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i pick the sign of the offset on x, y and z, so i = 0..7 walks all
        // eight corners. The stride of 12 bytes is three floats per point.
        pts.push_back(cx + ((i & 1) ? half : -half));
        pts.push_back(cy + ((i & 2) ? half : -half));
        pts.push_back(cz + ((i & 4) ? half : -half));
    }
    return physCreateConvexHull(world, 8, pts.data(), 12, nullptr);
}

TEST_F(Kit, BoxFallsAndRestsOnTriangleSoup) {
    floor(500);
    Probe probe;
    probe.force[1] = -1600;  // mass 2 under 800 units/s^2
    dynamic(physCreateBox(world, 30, 30, 30, nullptr), probe, 0, 100, 0, false);
    // 360 steps are 3 s, enough to fall from 100 and settle. A box 30 units across rests with its
    // origin 15 above the floor.
    run(360);
    EXPECT_NEAR(probe.matrix[13], 15.0f, 1.0f);
    EXPECT_NEAR(probe.matrix[12], 0.0f, 0.5f) << "a flat landing does not throw the box aside";
    EXPECT_NEAR(probe.matrix[14], 0.0f, 0.5f);
    float y = probe.matrix[13];
    run(60);
    EXPECT_NEAR(probe.matrix[13], y, 0.05f) << "still moving after it landed";
}

TEST_F(Kit, BrushHullWithOffsetCentreRestsOnSoup) {
    floor(500);
    Probe probe;
    probe.force[1] = -1600;
    // A cube whose points lie around (10, 0, 0) of its frame, turning about that centre.
    physCollision hull = cubeHull(world, 10, 0, 0, 8);
    float inertia[3], centre[3];
    physCalcInertia(hull, inertia, centre);
    physBody body = dynamic(hull, probe, -10, 100, 0, false);
    // Per the centre-of-volume test, the centre here is (10, 0, 0), so with the origin at x = -10
    // the hull sits over world x = 0. Its 8-unit half size makes it rest at y = 8, and matrix[0]
    // near 1 shows it did not tip.
    physSetCentreOfMass(body, centre);
    run(360);
    EXPECT_NEAR(probe.matrix[13], 8.0f, 1.0f);
    EXPECT_NEAR(probe.matrix[12], -10.0f, 0.5f) << "the frame origin, not the centre, is reported";
    EXPECT_NEAR(probe.matrix[0], 1.0f, 1e-3f);
}

TEST_F(Kit, OneForceCallbackPerSubStepAfterTheForceIsCleared) {
    Probe probe;
    probe.force[0] = 200;  // mass 2: 100 units/s^2 for one step
    probe.pushOnce = true;
    dynamic(physCreateBox(world, 10, 10, 10, nullptr), probe, 0, 0, 0, false);
    run(1);
    EXPECT_EQ(probe.forceCalls, 1);
    EXPECT_EQ(probe.transformCalls, 1);
    float x1 = probe.matrix[12];
    run(1);
    float x2 = probe.matrix[12];
    run(1);
    float x3 = probe.matrix[12];
    EXPECT_GT(x1, 0.0f);
    EXPECT_NEAR(x3 - x2, x2 - x1, 1e-4f) << "a force not set again must not act";
    // After one step the velocity is 100 · kStep, so each later step moves 100 · kStep² units, and
    // the gap between successive positions stays equal.
    EXPECT_NEAR(x2 - x1, 100.0f * kStep * kStep, 1e-4f);

    // At a minimum frame rate of 100, a step of 1/50 s runs as two sub-steps.
    probe.forceCalls = 0;
    probe.transformCalls = 0;
    physUpdate(world, 1.0f / 50.0f);
    EXPECT_EQ(probe.forceCalls, 2);
    EXPECT_EQ(probe.transformCalls, 2);
}

TEST_F(Kit, MatrixIsRowMajorWithLocalAxesAsRows) {
    Probe probe;
    physBody body = dynamic(physCreateBox(world, 10, 20, 30, nullptr), probe, 0, 0, 0, false);
    // A quarter turn about y: the local x axis points along world -z.
    float m[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 5, 6, 7, 1};
    physSetMatrix(body, m);
    float c[3] = {1, 2, 3};
    // The probe's force is zero, so nothing moves. The reported matrix must equal the set one even
    // with the centre of mass moved off the origin.
    physSetCentreOfMass(body, c);
    run(1);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(probe.matrix[i], m[i], 1e-5f) << i;
}

TEST_F(Kit, AutoFreezeStopsCallbacksOfABodyAtRest) {
    floor(500);
    Probe frozen, awake;
    frozen.force[1] = awake.force[1] = -1600;
    dynamic(physCreateBox(world, 30, 30, 30, nullptr), frozen, -100, 40, 0, true);
    dynamic(physCreateBox(world, 30, 30, 30, nullptr), awake, 100, 40, 0, false);
    // 720 steps are 6 s to fall 25 units and settle. The awake body then gets exactly one
    // transform call for each of the 120 further steps.
    run(120 * 6);
    int f = frozen.transformCalls, a = awake.transformCalls;
    run(120);
    EXPECT_EQ(frozen.transformCalls, f) << "a resting body with auto-freeze on is left alone";
    EXPECT_EQ(awake.transformCalls, a + 120);
    EXPECT_NEAR(frozen.matrix[13], 15.0f, 1.0f);
}

TEST_F(Kit, UnfreezeWakesARestingBody) {
    floor(500);
    Probe probe;
    probe.force[1] = -1600;
    physBody body = dynamic(physCreateBox(world, 30, 30, 30, nullptr), probe, 0, 40, 0, true);
    run(120 * 6);
    int calls = probe.transformCalls;
    physUnfreezeBody(world, body);
    run(1);
    // Unfreezing gives exactly one transform callback on the next step, after none while frozen.
    EXPECT_EQ(probe.transformCalls, calls + 1);
}

TEST_F(Kit, BodiesWithoutMassOrOutsideTheWorldAreNotSimulated) {
    Probe fixed, falling;
    fixed.force[1] = falling.force[1] = -1600;
    physCollision box = physCreateBox(world, 10, 10, 10, nullptr);
    // This body never gets physSetMassMatrix and, as the expectations below show, gets no
    // callbacks at all.
    physBody body = physCreateBody(world, box);
    physReleaseCollision(world, box);
    physSetUserData(body, &fixed);
    physSetForceCallback(body, probeForce);
    physSetTransformCallback(body, probeTransform);
    physUnfreezeBody(world, body);
    dynamic(physCreateBox(world, 10, 10, 10, nullptr), falling, 0, -2990, 0, false);
    run(240);
    EXPECT_EQ(fixed.forceCalls, 0);
    EXPECT_EQ(fixed.transformCalls, 0);
    int calls = falling.transformCalls;
    EXPECT_GT(calls, 0);
    // The body starts 10 units above the world box's floor of -3000 and may end at most 20 units
    // below it.
    EXPECT_GE(falling.matrix[13], -3000.0f - 20.0f);
    run(120);
    EXPECT_EQ(falling.transformCalls, calls) << "a body below the world box is frozen";
}

TEST_F(Kit, CentreOfVolumeOfHullsBoxesAndCompounds) {
    physCollision a = cubeHull(world, 0, 0, 0, 1);
    physCollision b = cubeHull(world, 10, 0, 0, 1);
    physCollision big = cubeHull(world, 0, 4, 0, 2);  // eight times the volume of a
    physCollision ab[2] = {a, b};
    physCollision abig[2] = {a, big};
    physCollision pair = physCreateCompound(world, 2, ab);
    physCollision weighted = physCreateCompound(world, 2, abig);
    physCollision none = physCreateCompound(world, 0, nullptr);
    physCollision box = physCreateBox(world, 4, 6, 8, nullptr);
    struct Case { const char* name; physCollision c; float x, y, z; } cases[] = {
        {"hull", b, 10, 0, 0},
        {"box", box, 0, 0, 0},
        {"equal parts", pair, 5, 0, 0},
        {"volume weighted", weighted, 0, 32.0f / 9.0f, 0},
        {"empty compound", none, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float inertia[3], centre[3];
        physCalcInertia(c.c, inertia, centre);
        EXPECT_NEAR(centre[0], c.x, 1e-3f);
        EXPECT_NEAR(centre[1], c.y, 1e-3f);
        EXPECT_NEAR(centre[2], c.z, 1e-3f);
    }
    // Parts stay alive while a compound holds them.
    for (physCollision c : {a, b, big})
        physReleaseCollision(world, c);
    Probe probe;
    dynamic(pair, probe, 0, 0, 0, false);
    physReleaseCollision(world, weighted);
    physReleaseCollision(world, box);
    Probe empty;
    dynamic(none, empty, 0, 0, 0, false);
    run(2);
    EXPECT_EQ(probe.transformCalls, 2);
    EXPECT_EQ(empty.transformCalls, 2);
}

TEST_F(Kit, EmptySoupAndDestroyedBodies) {
    floor(500, false);
    Probe probe;
    probe.force[1] = -1600;
    physBody body = dynamic(physCreateBox(world, 30, 30, 30, nullptr), probe, 0, 100, 0, false);
    run(120);
    // With no faces in the tree, the box falls through y = 0 within 1 s.
    EXPECT_LT(probe.matrix[13], 0.0f) << "nothing to land on";
    physDestroyBody(world, body);
    int calls = probe.transformCalls;
    run(10);
    EXPECT_EQ(probe.transformCalls, calls);
    Probe again;
    dynamic(physCreateBox(world, 30, 30, 30, nullptr), again, 0, 100, 0, false);
    // Destroying all bodies before any step means the new body never reaches a callback.
    physDestroyAllBodies(world);
    run(10);
    EXPECT_EQ(again.transformCalls, 0);
}

// A box dropped on one edge turns as it lands, at a rate set by its inertia.
TEST_F(Kit, InertiaIsKeptBetweenAHundredthAndAHundredTimesTheMass) {
    // The box's pose after landing, with mass 2 and the given principal inertia.
    auto landed = [&](float inertia) {
        // Each call starts from a fresh world through SetUp, so earlier runs leave no bodies
        // behind. TearDown destroys the last world.
        physDestroyWorld(world);
        SetUp();
        floor(500);
        Probe probe;
        probe.force[1] = -1600;
        physBody body = dynamic(physCreateBox(world, 30, 30, 30, nullptr), probe, 0, 40, 0, false);
        physSetMassMatrix(body, 2, inertia, inertia, inertia);
        const float c = std::cos(0.5f), s = std::sin(0.5f);
        // The box is tilted 0.5 rad about z, so it lands on one edge and must turn. That turn is
        // where the inertia shows.
        float m[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 40, 0, 1};
        physSetMatrix(body, m);
        run(60);
        return std::vector<float>(probe.matrix, probe.matrix + 16);
    };
    auto differ = [](const std::vector<float>& a, const std::vector<float>& b) {
        float d = 0;
        for (int i = 0; i < 16; ++i)
            d = std::max(d, std::fabs(a[i] - b[i]));
        return d;
    };
    ASSERT_GT(differ(landed(100), landed(200)), 1e-2f) << "the landing depends on the inertia";
    EXPECT_LT(differ(landed(280), landed(200)), 1e-4f) << "above 100 x mass it acts as 200";
    EXPECT_LT(differ(landed(1e6f), landed(200)), 1e-4f);
    // For mass 2, the range is 0.02 to 200. Values outside it must give the same pose, to within
    // 1e-4, as the nearest bound.
    EXPECT_LT(differ(landed(0.001f), landed(0.02f)), 1e-4f) << "below mass / 100 it acts as 0.02";
}

TEST_F(Kit, HeavyBoxPushesALightOneAside) {
    floor(500);
    Probe light, heavy;
    light.force[1] = -1600;
    dynamic(physCreateBox(world, 30, 30, 30, nullptr), light, 0, 15, 0, false);
    physBody player = dynamic(physCreateBox(world, 25, 60, 25, nullptr), heavy, -40, 31, 0, false, 400);
    // The heavy box's probe force is zero, so only its matrix, set each step, moves it.
    physSetMassMatrix(player, 400, 93333.336f, 60000, 83333.336f);
    // The heavy box is put where it should be every step, sliding through the light one.
    for (int i = 0; i < 240; ++i) {
        float m[16];
        // The heavy box moves 0.5 units per step and reaches x = -40 + 239 · 0.5 = 79.5 by the
        // last step.
        identityAt(m, -40 + i * 0.5f, 31, 0);
        physSetMatrix(player, m);
        physUpdate(world, kStep);
    }
    EXPECT_GT(light.matrix[12], 60.0f) << "the light box was pushed along";
}

}  // namespace
