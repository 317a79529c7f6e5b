// The player and its movement, driven through Player::think on mapc maps: commands, events,
// the field-of-view warp, ground and air moves, jumps, steps, walls and noclip.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/GameTesting.h"
#include "tests/support/TraceTesting.h"
#include "game/Player.h"
#include "game/physics.h"
#include "tests/support/MapText.h"

using maptext::Box;
using tracetest::W;
using vok::math::Vector3f;

namespace {

const float dt = 1.0f / 120.0f;

// World +z is forward for the camera at rest; in map axes that is -y.
std::string roomWith(const std::string& worldBrushes, const std::string& extra = "",
                     const std::string& spawn = "0 0 1") {
    return "{\n\"classname\" \"worldspawn\"\n" + maptext::Room({-512, -512, 0}, {512, 512, 512}) + worldBrushes +
           "}\n" + "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"" + spawn + "\"\n}\n" + extra;
}

class PlayerTest : public gametest::GameWorldTest {
protected:
    void SetUp() override {
        GameWorldTest::SetUp();
        G_RegisterEntityClass("Player", createPlayer);
        playerSpeed = 300;
    }
    void TearDown() override {
        GameWorldTest::TearDown();
        PH_Shutdown();
    }
    Player* load(const std::string& text) {
        writeMap("test", text);
        C_ExecuteLine("map test");
        EXPECT_TRUE(worldBsp && worldBsp->isValid());
        return static_cast<Player*>(playerEntity);
    }
    void think(Player* p, int n = 1) {
        for (int i = 0; i < n; ++i) {
            tracetest::setFrameTimes(dt, dt);
            p->think();
        }
    }
    // Lets the player fall onto the floor below it.
    void settle(Player* p) {
        for (int i = 0; i < 240 && !(p->onGround && p->velocity().y == 0); ++i) think(p);
        ASSERT_TRUE(p->onGround);
    }
    static float horizontalSpeed(Player* p) { return std::hypot(p->velocity().x, p->velocity().z); }
};

TEST_F(PlayerTest, SpawnsAtTheLastSpawnPointWithABody) {
    Player* p = load(roomWith("", "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"100 50 1\"\n}\n"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->classname(), vok::base::String("player"));
    EXPECT_EQ(p->origin(), W(100, 50, 1));
    EXPECT_NE(p->body, nullptr);
    EXPECT_EQ(commandPlayer, p);
    Vector3f mins, maxs;
    p->getBounds(mins, maxs);
    EXPECT_EQ(mins, Vector3f(-10, 0, -10));
    EXPECT_EQ(maxs, Vector3f(10, 54, 10));
}

TEST_F(PlayerTest, WithoutSpawnPointStaysAtTheOriginWithoutBody) {
    writeMap("test", "{\n\"classname\" \"worldspawn\"\n" + maptext::Room({-512, -512, 0}, {512, 512, 512}) + "}\n");
    C_ExecuteLine("map test");
    auto* p = static_cast<Player*>(playerEntity);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->origin(), Vector3f(0, 0, 0));
    EXPECT_EQ(p->body, nullptr);
    think(p, 2);
}

TEST_F(PlayerTest, CommandsSetAndClearInputBits) {
    Player* p = load(roomWith(""));
    struct Case {
        const char* lines;
        int bits;
        int forward, side;
    } cases[] = {
        {"+forward", PLAYER_FORWARD, 300, 0},
        {"+forward;+back", PLAYER_FORWARD | PLAYER_BACK, 0, 0},
        {"+moveright", PLAYER_MOVERIGHT, 0, 300},
        {"+moveleft;+back", PLAYER_MOVELEFT | PLAYER_BACK, -300, -300},
        {"+forward;-forward", 0, 0, 0},
        {"-forward", 0, 0, 0},
        {"+forward;coords", 0, 0, 0},
        {"+attack;+jump;-jump", PLAYER_ATTACK, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        p->inputBits = 0;
        std::string lines = c.lines;
        for (size_t at = 0; at <= lines.size();) {
            size_t end = lines.find(';', at);
            if (end == std::string::npos) end = lines.size();
            C_ExecuteLine(lines.substr(at, end - at));
            at = end + 1;
        }
        EXPECT_EQ(p->inputBits, c.bits);
        p->stateFlags = 0;
        think(p);
        EXPECT_EQ(p->forwardMove, c.forward);
        EXPECT_EQ(p->sideMove, c.side);
        EXPECT_TRUE(p->pendingInputs().empty()) << "the think clears the input words";
    }
    C_ExecuteLine("-forward");
    EXPECT_EQ(p->pendingInputs().back(), vok::base::String("-forward")) << "still an input word";
    C_ExecuteLine("noclip");
    EXPECT_TRUE(p->noclipOn);
    EXPECT_EQ(p->pendingInputs().back(), vok::base::String("-forward")) << "noclip is no input word";
    C_ExecuteLine("noclip");
    EXPECT_FALSE(p->noclipOn);
}

// Speeds after n thinks on flat ground, from a start velocity and held inputs.
TEST_F(PlayerTest, GroundMovesAsATable) {
    Player* p = load(roomWith(""));
    settle(p);
    struct Case {
        const char* name;
        Vector3f velocity;
        int bits;
        int ticks;
        float speed;
        float tolerance;
    } cases[] = {
        {"friction below 100 takes 600 dt", {50, 0, 0}, 0, 1, 50 - 600 * dt, 1e-3f},
        {"friction above 100 takes 6 dt of the speed", {200, 0, 0}, 0, 1, 200 * (1 - 6 * dt), 1e-3f},
        {"speed below 1 is kept", {0.5f, 0, 0}, 0, 3, 0.5f, 1e-6f},
        {"from rest forward gains 3000 dt", {0, 0, 0}, PLAYER_FORWARD, 1, 3000 * dt, 1e-3f},
        {"forward holds 300", {0, 0, 0}, PLAYER_FORWARD, 120, 300, 1e-2f},
        // 300.05, not 300: the factor is not 1/sqrt(2).
        {"diagonal holds 300.05",
         {0, 0, 0},
         PLAYER_FORWARD | PLAYER_MOVERIGHT,
         120,
         300 * 0.7072136f * std::sqrt(2.0f),
         1e-2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p->origin() = W(0, 0, 1.0f / 32);
        p->setVelocity(c.velocity);
        p->inputBits = c.bits;
        think(p, c.ticks);
        EXPECT_NEAR(horizontalSpeed(p), c.speed, c.tolerance);
        EXPECT_TRUE(p->onGround);
        EXPECT_NEAR(p->origin().y, 1.0f / 32, 1e-3f) << "stays on the floor";
    }

    // An airpush while standing: the vertical part is dropped by the next ground move.
    p->inputBits = 0;
    p->setVelocity(Vector3f(0, 0, 0));
    p->handleEvent("airpush 100 500 0", nullptr);
    think(p);
    EXPECT_EQ(p->velocity().y, 0);
    EXPECT_NEAR(p->velocity().x, 100 * (1 - 6 * dt), 1e-3f);

    // The speed item acts from the think after the one that sees it.
    p->setKeyBool("item_velto", true);
    p->origin() = W(0, 0, 1.0f / 32);
    p->setVelocity(Vector3f(0, 0, 0));
    p->inputBits = PLAYER_FORWARD;
    think(p);
    EXPECT_EQ(playerSpeed, 400);
    EXPECT_NEAR(horizontalSpeed(p), 3000 * dt, 1e-3f) << "still at 300 in the think that sees the item";
    think(p, 100);
    EXPECT_NEAR(horizontalSpeed(p), 400, 1e-2f);
}

TEST_F(PlayerTest, JumpsAndAirAcceleration) {
    Player* p = load(roomWith(""));
    settle(p);
    p->setVelocity(Vector3f(0, 0, 0));
    C_ExecuteLine("+jump");
    think(p);
    EXPECT_FLOAT_EQ(p->velocity().y, 270);
    EXPECT_EQ(p->inputBits & PLAYER_JUMP, 0) << "a jump takes the bit";
    EXPECT_FLOAT_EQ(p->jumpSoundTimer, 0.2f);
    think(p);
    EXPECT_FALSE(p->onGround);
    EXPECT_NEAR(p->velocity().y, 270 - 800 * dt, 1e-3f);

    // In the air forward adds 300 dt a think, and a jump asked for waits for the ground.
    p->setVelocity(Vector3f(0, 0, 0));
    p->origin() = W(0, 0, 300);
    p->inputBits = PLAYER_FORWARD | PLAYER_JUMP;
    think(p);
    EXPECT_NEAR(p->velocity().z, 300 * dt, 1e-4f);
    EXPECT_NEAR(p->velocity().y, -800 * dt, 1e-4f);
    think(p, 10);
    EXPECT_NEAR(p->velocity().z, 11 * 300 * dt, 1e-3f);
    EXPECT_NE(p->inputBits & PLAYER_JUMP, 0);
    think(p, 240);
    EXPECT_EQ(p->inputBits & PLAYER_JUMP, 0) << "jumped once down";
}

TEST_F(PlayerTest, PushOnlyOnTheGround) {
    Player* p = load(roomWith(""));
    settle(p);
    p->handleEvent("push 10 400 20", nullptr);
    EXPECT_EQ(p->stateFlags & PLAYER_PUSH_PENDING, PLAYER_PUSH_PENDING);
    EXPECT_EQ(p->pushVelocity, Vector3f(10, 400, 20));
    p->inputBits = PLAYER_JUMP;
    think(p);
    EXPECT_FLOAT_EQ(p->velocity().y, 400) << "the push replaces the jump";
    EXPECT_EQ(p->stateFlags & PLAYER_PUSH_PENDING, 0);
    think(p);
    p->handleEvent("push 1 2 3", nullptr);
    EXPECT_EQ(p->stateFlags & PLAYER_PUSH_PENDING, 0) << "ignored in the air";
    EXPECT_EQ(p->pushVelocity, Vector3f(10, 400, 20));
}

TEST(ClipVelocity, RemovesThePartIntoThePlaneAndZeroesWhatIsNearlyNothing) {
    struct Case {
        const char* name;
        Vector3f in, normal;
        float overbounce;
        Vector3f out;
    } cases[] = {
        {"into the floor: one per cent back out", {0, -100, 0}, {0, 1, 0}, 1.01f, {0, 1, 0}},
        {"along the plane nothing changes", {250, 0, -40}, {0, 1, 0}, 1.01f, {250, 0, -40}},
        {"remainders inside (-0.1, 0.1) become 0", {0.05f, -5, -0.09f}, {0, 1, 0}, 1.01f, {0, 0, 0}},
        {"a head-on remainder of -0.03 becomes 0", {0, 0, 3}, {0, 0, -1}, 1.01f, {0, 0, 0}},
        {"0.25 is kept", {0.25f, -3, -0.25f}, {0, 1, 0}, 1, {0.25f, 0, -0.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vector3f out(9, 9, 9);
        clipVelocity(c.in, c.normal, out, c.overbounce);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(out[a], c.out[a], 1e-4f) << "axis " << a;
        Vector3f same = c.in;
        clipVelocity(same, c.normal, same, c.overbounce);
        EXPECT_EQ(same, out) << "the in vector may be the out vector";
    }
}

// Falling onto an 8-unit step just ahead: the plain move hits the step's face and then the
// floor, the raised move clears the step and lands on it. The stepped move wins, with the
// vertical speed of the plain move's landing.
TEST_F(PlayerTest, SteppedMoveTakesThePlainMovesVerticalSpeed) {
    Player* p = load(roomWith(Box({-512, -400, 0}, {512, -100, 8})));
    settle(p);
    const Vector3f start(0, 1, 100 - 10 - 1), v(0, -200, 300);
    tracetest::setFrameTimes(dt, dt);
    p->origin() = start;
    p->setVelocity(v);
    p->slideMove();
    const Vector3f plain = p->velocity();
    ASSERT_GT(plain.y, -1) << "the plain move lands";
    p->origin() = start;
    p->setVelocity(v);
    p->stepSlideMove();
    EXPECT_NEAR(p->origin().y, 8 + 1.0f / 32, 0.05f) << "on the step";
    EXPECT_FLOAT_EQ(p->velocity().y, plain.y);
    EXPECT_FLOAT_EQ(p->velocity().z, 300) << "the stepped move's own horizontal speed";
}

// The player's physics box follows the player every think and pushes a prop it walks into;
// the player's own trace stops at the prop's moved faces.
TEST_F(PlayerTest, WalkingIntoAPropPushesIt) {
    Player* p = load(roomWith("", maptext::Entity({{"classname", "phys_model"}}, Box({-32, -164, 0}, {32, -100, 64}))));
    ::Entity* prop = nullptr;
    for (int i = 0; i < numWorldEntities; ++i)
        if (worldEntities[i]->classname() == vok::base::String("phys_model")) prop = worldEntities[i];
    ASSERT_NE(prop, nullptr);
    p->inputBits = PLAYER_FORWARD;
    for (int i = 0; i < 120; ++i) {
        tracetest::setFrameTimes(1.0f / 60, 1.0f / 60);
        G_RunFrame();
    }
    EXPECT_GT(prop->transform()[14], 20) << "pushed ahead of the player";
    EXPECT_GT(p->origin().z, 100) << "and the player follows it";
}

// Walking forward (world +z) onto a block whose near face stands 100 units ahead.
TEST_F(PlayerTest, StepsUpTo18UnitsAndNotUnderALowCeiling) {
    struct Case {
        const char* name;
        float height;
        bool ceiling;
        bool climbed;
    } cases[] = {
        {"18 units", 18, false, true},
        {"19 units", 19, false, false},
        {"8 units", 8, false, true},
        {"8 units under a ceiling 64 above the floor", 8, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string brushes = Box({-512, -400, 0}, {512, -100, c.height});
        if (c.ceiling) brushes += Box({-512, -400, 64}, {512, 400, 80});
        Player* p = load(roomWith(brushes));
        settle(p);
        p->inputBits = PLAYER_FORWARD;
        think(p, 120);
        if (c.climbed) {
            EXPECT_NEAR(p->origin().y, c.height + 1.0f / 32, 0.05f);
            EXPECT_GT(p->origin().z, 150);
        } else {
            // Landing leaves the player up to a unit above the floor: within that the ground
            // test holds it.
            EXPECT_LE(p->origin().y, 1.01f);
            EXPECT_NEAR(p->origin().z, 100 - 10 - 1.0f / 32, 0.05f);
        }
    }
}

// Running into a wall 100 units ahead at an angle: it slides along, unless nearly head-on.
TEST_F(PlayerTest, SlidesAlongAWallAndStopsHeadOn) {
    Player* p = load(roomWith(Box({-512, -400, 0}, {512, -100, 256})));
    settle(p);
    struct Case {
        float degrees;
        bool slides;
    } cases[] = {{45, true}, {30, true}, {10, true}, {3, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        float r = c.degrees * 3.14159265f / 180;
        p->origin() = Vector3f(0, 1.0f / 32, 89);
        p->inputBits = 0;
        p->setVelocity(Vector3f(std::sin(r), 0, std::cos(r)) * 300);
        think(p);
        if (c.slides) {
            EXPECT_GT(p->velocity().x, 0);
            EXPECT_LE(p->velocity().z, 0) << "nothing goes into the wall";
            EXPECT_NEAR(p->velocity().x, 300 * (1 - 6 * dt) * std::sin(r), 1.0f);
        } else {
            EXPECT_EQ(p->velocity(), Vector3f(0, 0, 0));
        }
        EXPECT_LE(p->origin().z, 90 - 1.0f / 32 + 1e-3f);
    }
}

TEST_F(PlayerTest, NoclipFliesThroughWallsAlongTheView) {
    Player* p = load(roomWith(Box({-512, -140, 0}, {512, -100, 256})));
    settle(p);
    C_ExecuteLine("noclip");
    p->inputBits = PLAYER_FORWARD;
    float y = p->origin().y;
    think(p, 80);
    EXPECT_NEAR(p->origin().z, 80 * 300 * dt, 1e-2f) << "through the wall at 100 to 140";
    EXPECT_FLOAT_EQ(p->origin().y, y) << "no gravity";
    EXPECT_NEAR(p->velocity().z, 300 * dt, 1e-4f) << "the velocity is the step of one think";
    // Looking up by 45 degrees the flight climbs.
    G_SetCameraAngles(-78.539816f, 0, 0, camera);
    think(p);
    EXPECT_GT(std::fabs(p->origin().y - y), 1.0f);
    p->handleEvent("airpush 0 1000 0", nullptr);
    think(p);
    EXPECT_LT(p->velocity().length(), 300 * dt + 1e-3f) << "noclip cancels an airpush";
}

TEST_F(PlayerTest, TouchModelForBrushModelsUnderfoot) {
    Player* p =
        load(roomWith("", maptext::Entity({{"classname", "func_static"}}, Box({-64, -64, 0}, {64, 64, 8})), "0 0 30"));
    settle(p);
    bool touched = false;
    for (const GameEvent& e : gameEventQueue)
        touched = touched || (e.name == vok::base::String("touch_model") && e.value == 1 && e.receiver == p);
    EXPECT_TRUE(touched);
    EXPECT_GE(p->origin().y, 8 + 1.0f / 32 - 1e-3f);
    EXPECT_LE(p->origin().y, 9 + 1e-3f);
}

// The warp plane lies 100 units ahead of the volume's origin p, towards the target t.
TEST_F(PlayerTest, FieldOfViewWarpsAndEasesBack) {
    Player* p = load(roomWith(""));
    settle(p);
    auto fov = [] {
        int v = 0;
        C_GetCvarInt("fov", v);
        return v;
    };
    // Volume at z = 0, target at z = 200 (the player looks along +z at rest): L = 200.
    p->origin() = Vector3f(0, 1.0f / 32, 0);
    p->handleEvent("fovwarp 0 0 0 0 0 200", nullptr);
    EXPECT_EQ(p->stateFlags & PLAYER_FOV_WARPING, PLAYER_FOV_WARPING);
    EXPECT_FLOAT_EQ(p->warpLength, 200);
    p->angles() = Vector3f(0, 0, 0);
    p->updateFovWarp();
    EXPECT_EQ(fov(), 89) << "level with the volume's origin";
    int last = 89;
    bool reachedLimit = false;
    for (float z = 10; z < 200; z += 10) {
        p->origin().z = z;
        p->updateFovWarp();
        EXPECT_GE(fov(), last);
        last = fov();
        reachedLimit = reachedLimit || last == 129;
    }
    EXPECT_TRUE(reachedLimit);
    p->origin().z = 201;
    p->updateFovWarp();
    EXPECT_EQ(p->stateFlags & (PLAYER_FOV_WARPING | PLAYER_FOV_EASING), PLAYER_FOV_EASING);
    for (int i = 0; i < 130; ++i) {
        tracetest::setFrameTimes(dt, dt);
        p->updateFovWarp();
    }
    EXPECT_EQ(fov(), 90);
    EXPECT_EQ(p->stateFlags & PLAYER_FOV_EASING, 0);

    // Facing away writes 89 whatever the distance; coinciding points do no harm.
    p->origin() = Vector3f(0, 1.0f / 32, 0);
    p->handleEvent("fovwarp 0 0 0 0 0 200", nullptr);
    p->angles() = Vector3f(0, 314.159265f, 0);
    p->origin().z = 150;
    p->updateFovWarp();
    EXPECT_EQ(fov(), 89);
    p->handleEvent("fovwarp 1 1 1 1 1 1", nullptr);
    p->updateFovWarp();
    EXPECT_EQ(fov(), 89);
}

// A wedge rising along map -y (world +z) from its foot at map y = foot: height h over depth d.
std::string wedge(double foot, double h, double d) {
    using maptext::Side;
    using maptext::V;
    auto add = [](V p, V u) { return V{p.x + u.x, p.y + u.y, p.z + u.z}; };
    V f{0, foot, 0}, back{0, foot - d, 0}, right{64, foot, 0}, left{-64, foot, 0};
    return "{\n" + Side(add(f, {0, 1, 0}), f, add(f, {1, 0, 0}), "base/wall") +
           Side(add(back, {1, 0, 0}), back, add(back, {0, 0, 1}), "base/wall") +
           Side(add(right, {0, 1, 0}), right, add(right, {0, 0, 1}), "base/wall") +
           Side(add(left, {0, 0, 1}), left, add(left, {0, 1, 0}), "base/wall") +
           Side(add(f, {0, -d, h}), f, add(f, {1, 0, 0}), "base/wall") + "}\n";
}

// The step try onto a slope: kept on ground of normal y 0.7 and more, refused on steeper.
TEST_F(PlayerTest, StepOntoASteepSlopeIsRefused) {
    struct Case {
        const char* name;
        double h, d;
        bool refused;
    } cases[] = {{"normal y 0.45", 30, 15, true}, {"normal y 0.89", 15, 30, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player* p = load(roomWith(wedge(-100, c.h, c.d)));
        settle(p);
        const Vector3f start(0, p->origin().y, 100 - 10 - 0.5f), v(0, 0, 300);
        tracetest::setFrameTimes(dt, dt);
        p->origin() = start;
        p->setVelocity(v);
        p->slideMove();
        const Vector3f plain = p->origin();
        p->origin() = start;
        p->setVelocity(v);
        p->stepSlideMove();
        if (c.refused) {
            EXPECT_EQ(p->origin(), plain);
        } else {
            EXPECT_GT(p->origin().z, plain.z + 0.01f)
                << "the stepped move gets further " << tracetest::str(p->origin()) << " " << tracetest::str(plain);
        }
    }
}

// Two walls meeting at a vertical edge at map (0, -100), 60 degrees apart and open towards +y.
std::string vee() {
    using maptext::Side;
    using maptext::V;
    const double t = std::tan(30 * 3.14159265358979 / 180);
    auto add = [](V p, V u) { return V{p.x + u.x, p.y + u.y, p.z + u.z}; };
    const V apex{0, -100, 0};
    auto common = [&] {
        V top{0, 0, 256}, bottom{0, 0, 0}, front{0, 200, 0}, back{0, -300, 0};
        return Side(add(front, {0, 0, 1}), front, add(front, {1, 0, 0}), "base/wall") +
               Side(add(back, {1, 0, 0}), back, add(back, {0, 0, 1}), "base/wall") +
               Side(add(bottom, {0, 1, 0}), bottom, add(bottom, {1, 0, 0}), "base/wall") +
               Side(add(top, {1, 0, 0}), top, add(top, {0, 1, 0}), "base/wall");
    };
    V right{300, 0, 0}, left{-300, 0, 0};
    std::string a = "{\n" + Side(add(apex, {0, 0, 1}), apex, add(apex, {t, 1, 0}), "base/wall") +
                    Side(add(right, {0, 1, 0}), right, add(right, {0, 0, 1}), "base/wall") + common() + "}\n";
    std::string b = "{\n" + Side(add(apex, {-t, 1, 0}), apex, add(apex, {0, 0, 1}), "base/wall") +
                    Side(add(left, {0, 0, 1}), left, add(left, {0, 1, 0}), "base/wall") + common() + "}\n";
    return a + b;
}

// Thrown into the edge: neither wall's clip alone leads away from the other, so the move
// follows the crease (straight down) and never passes the point where the box meets the walls.
TEST_F(PlayerTest, MovesAlongTheCreaseOfTwoWalls) {
    Player* p = load(roomWith(vee(), "", "0 100 1"));
    const float contact = 100 - 10 - 10 / std::tan(30 * 3.14159265f / 180);  // world z of the touch
    p->origin() = W(0, -60, 128);
    p->setVelocity(Vector3f(0, -50, 3000));
    p->inputBits = 0;
    think(p);
    EXPECT_FALSE(p->onGround);
    EXPECT_LT(horizontalSpeed(p), 1.0f) << tracetest::str(p->velocity());
    EXPECT_LT(p->velocity().y, 0);
    EXPECT_LE(p->origin().z, contact + 0.05f);
    EXPECT_GT(p->origin().z, contact - 0.5f);
}

// Sliding along one wall into the edge: a move along the first wall that gets anywhere forgets
// that wall, so the clip against the second wall alone carries the box on into the edge, where
// it rests against both walls 1/32 off each (1/16 along z).
TEST_F(PlayerTest, ASlideIntoTheEdgeReachesIt) {
    Player* p = load(roomWith(vee(), "", "0 100 1"));
    const float contact = 100 - 10 - 10 / std::tan(30 * 3.14159265f / 180);
    const struct {
        float x, degrees;  // the start at map (x, -40), the heading from world +z
    } cases[] = {{-16, 0}, {16, 0}, {-8, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << ", " << c.degrees << " degrees");
        const float r = c.degrees * 3.14159265f / 180;
        p->origin() = W(c.x, -40, 1.0f / 32);
        p->setVelocity(Vector3f(std::sin(r), 0, std::cos(r)) * 8000);
        tracetest::setFrameTimes(dt, dt);
        p->slideMove();
        EXPECT_NEAR(p->origin().x, 0, 0.02f) << tracetest::str(p->origin());
        EXPECT_NEAR(p->origin().z, contact - 1.0f / 16, 0.02f) << tracetest::str(p->origin());
    }
}

// A jump under a ceiling 19 units above the head: the raised box fits, neither move gets
// anywhere sideways, and the tie keeps the stepped move, which meets the ceiling 18 units up
// and is set back down near the floor. The plain move would rise by 270 dt.
TEST_F(PlayerTest, ATieBetweenTheMovesKeepsTheSteppedOne) {
    Player* p = load(roomWith(Box({-512, -512, 54 + 1.0f / 32 + 19}, {512, 512, 90})));
    settle(p);
    p->origin() = W(0, 0, 1.0f / 32);
    p->setVelocity(Vector3f(0, 0, 0));
    p->inputBits = PLAYER_JUMP;
    think(p);
    EXPECT_NEAR(p->origin().y, 1, 0.05f);
    EXPECT_FLOAT_EQ(p->velocity().y, 270) << "the plain move's vertical speed";
}

TEST_F(PlayerTest, OnTheGroundOnlyWithAHitPlane) {
    Player* p = load(roomWith(Box({-512, -400, 0}, {512, -100, 256})));
    const struct {
        const char* name;
        Vector3f origin;
        bool onGround;
    } cases[] = {
        {"standing 1/32 above the floor", W(0, 0, 1.0f / 32), true},
        {"a unit above it", W(0, 0, 1), true},
        {"two units above it", W(0, 0, 2), false},
        {"inside a solid brush: fraction 0, no plane", W(0, -200, 100), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p->origin() = c.origin;
        p->onGround = !c.onGround;
        p->groundTrace();
        EXPECT_EQ(p->onGround, c.onGround);
    }
}

}  // namespace
