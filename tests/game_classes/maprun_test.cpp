// Runs through the real map1 with the real player, fake devices and scripted input per tick:
// the route from the spawn through the start trigger, the jump pad, the pick-ups and the stop
// trigger to the exit; a rocket jump; and the left mouse button through the shell's frame.
#include <gtest/gtest.h>

#include <physfs.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "FakeInputserver.h"
#include "RecordingVideodevice.h"
#include "classes_testing.h"
#include "game/Player.h"
#include "game/physics.h"
#include "shell/angles.h"
#include "shell/app.h"
#include "shell/cmd.h"
#include "shell/console.h"
#include "shell/keys_internal.h"
#include "ui/ui.h"
#include "ui/ui_local.h"
#include "tests/support/GameSide.h"
#include "vok/scene/Camera.h"
#include "vok/scene/DOT3Renderer.h"
#include "vok/scene/Q3BSP.h"
#include "vok/video/Draw2DCache.h"

using namespace classtest;
using vok::math::Vector3f;

namespace {

constexpr float kTick = 0.01f;

std::vector<std::string> timerLines;
void recordStartTimer() {
    timerLines.push_back("starttimer");
    HUD_CmdStartTimer();
}
void recordStopTimer() {
    timerLines.push_back("stoptimer");
    HUD_CmdStopTimer();
}

// The program's start-up, as far as the game needs it, in the run folder.
class MapRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldDir = std::filesystem::current_path();
        std::filesystem::current_path(VELTO_RUN_FOLDER);
        ASSERT_TRUE(PHYSFS_isInit() || PHYSFS_init(nullptr));
        PHYSFS_mount("./varuredir", nullptr, 1);
        startGameSide(device);
        G_RegisterEntityClass("Player", createPlayer);
        HUD_Init();
        C_AddCommand("starttimer", recordStartTimer);
        C_AddCommand("stoptimer", recordStopTimer);
        C_SetCvarInt("fov", 90);
    }
    void TearDown() override {
        C_ExecuteLine("mainmenu");
        stopGameSide();
        std::filesystem::current_path(oldDir);
    }

    Player* player() { return static_cast<Player*>(playerEntity); }
    // Map axes (z up) of the player's origin.
    Vector3f mapOrigin() {
        const Vector3f& o = playerEntity->origin();
        return {-o.x, -o.z, o.y};
    }
    void frame(float pitch = 0, float yaw = 0) {
        primeFrameTime(kTick);
        G_Frame(pitch, yaw, 0);
    }

    RecordingVideodevice device;
    std::filesystem::path oldDir;
};

TEST_F(MapRunTest, Map1FromSpawnToExit) {
    LogCapture log;
    timerLines.clear();
    C_ExecuteLine("map map1");
    ASSERT_EQ(currentMapName, "map1");
    ASSERT_NE(playerEntity, nullptr);
    timerLines.clear();

    bool pushed = false, jumped = false, gotSpeed = false, warped = false;
    int rockets = -1;
    float highest = -1e9f;
    std::vector<std::string> timerBeforeExit;
    std::string timeText;
    C_ExecuteLine("+forward");
    int frames = 0;
    for (; frames < 3000 && currentMapName == "map1"; frames++) {
        Vector3f at = mapOrigin();
        // One jump over the lava pit, from just before its edge.
        if (!jumped && at.y < -172 && at.y > -192 && player()->onGround) {
            C_ExecuteLine("+jump");
            jumped = true;
        } else if (jumped) {
            C_ExecuteLine("-jump");
        }
        timerBeforeExit = timerLines;
        timeText = HUD_TimeText();
        // Past the stop gate the finish corridor turns to +x (yaw 157).
        frame(0, at.y < -800 ? 157.0f : 0.0f);
        if (currentMapName != "map1") break;
        highest = std::max(highest, mapOrigin().z);
        pushed = pushed || mapOrigin().z > 150;
        bool speed = false;
        playerEntity->getKeyBool("item_velto", speed);
        gotSpeed = gotSpeed || speed;
        playerEntity->getKeyInt("rockets", rockets);
        warped = warped || (player()->stateFlags & PLAYER_FOV_WARPING);
    }
    SCOPED_TRACE(testing::Message() << "after " << frames << " frames at " << mapOrigin().x << " " << mapOrigin().y
                                    << " " << mapOrigin().z);
    EXPECT_TRUE(pushed);
    EXPECT_GT(highest, 230);  // the pad's flight peaks near its target at 272
    EXPECT_TRUE(gotSpeed);
    EXPECT_EQ(rockets, 5);
    EXPECT_TRUE(warped);
    EXPECT_EQ(timerBeforeExit, (std::vector<std::string>{"starttimer", "stoptimer"}));
    EXPECT_NE(timeText, "");
    EXPECT_NE(timeText, "Time: 0:00");
    EXPECT_EQ(currentMapName, "velto0104s");
    EXPECT_EQ(log.count("velto0104s loaded"), 1);
    EXPECT_EQ(log.count("map1 loaded"), 1);
    EXPECT_LT(log.text().find("map1 loaded"), log.text().find("velto0104s loaded"));
    C_ExecuteLine("-forward");
}

TEST_F(MapRunTest, FallingIntoTheLavaPitRestartsTheLevel) {
    C_ExecuteLine("map map1");
    ASSERT_NE(playerEntity, nullptr);
    const Vector3f spawn = playerEntity->origin();
    C_ExecuteLine("+forward");
    bool inPit = false, restarted = false;
    for (int frames = 0; frames < 3000 && !restarted; frames++) {
        frame();
        // The restart makes a new player at the spawn (maybe at the old one's address).
        restarted = inPit && mapOrigin().y > 2300;
        inPit = inPit || mapOrigin().z < 100;
    }
    C_ExecuteLine("-forward");
    EXPECT_TRUE(inPit);
    ASSERT_TRUE(restarted);
    EXPECT_EQ(currentMapName, "map1");
    EXPECT_NEAR((playerEntity->origin() - spawn).length(), 0, 10);
}

TEST_F(MapRunTest, BlastThrowsTheSpawnRoomProp) {
    // At 100 frames a second about every other frame runs no physics step; the blast lands in
    // a frame that steps or in one that does not, as the physics clock stands.
    for (float clock : {0.0f, -0.0067f}) {
        SCOPED_TRACE(testing::Message() << "physics clock " << clock);
        C_ExecuteLine("map map1");
        ASSERT_NE(playerEntity, nullptr);
        for (int i = 0; i < 100; i++) frame();  // at rest on the floor
        // The prop of the spawn room stands at map (-170, 2400) on the floor.
        Entity* prop = nullptr;
        for (int i = 0; i < numWorldEntities; i++)
            if (worldEntities[i] && worldEntities[i]->classname() == "phys_model" &&
                std::abs(worldEntities[i]->origin().z + 2400) < 40)
                prop = worldEntities[i];
        ASSERT_NE(prop, nullptr);
        const Vector3f rest = prop->origin();
        EXPECT_NEAR(rest.x, 170, 2);
        // A rocket 40 units beside it, just above the floor, flying into the floor.
        Entity* rocket = playerEntity->services.spawnEntity("ent_rocket");
        ASSERT_NE(rocket, nullptr);
        rocket->setOrigin(rest + Vector3f(-40, 0, 0));
        Vector3f forward, right, up;
        AnglesToAxes({135, 0, 0}, forward, right, up);
        rocket->setAngles({forward.y < 0 ? 135.0f : -135.0f, 0, 0});
        rocket->spawn();
        physicsTimeAccumulator = clock;
        for (int i = 0; i < 30; i++) frame();
        EXPECT_GT((prop->origin() - rest).length(), 20)
            << "the prop stayed at " << rest.x << " " << rest.y << " " << rest.z;
    }
}

TEST_F(MapRunTest, RocketFiredAtTheFloorLiftsThePlayer) {
    // The peak of a plain jump, then of a jump with a rocket fired at the floor on the way up.
    float peaks[2];
    for (int withRocket = 0; withRocket < 2; withRocket++) {
        C_ExecuteLine("map map1");
        ASSERT_NE(playerEntity, nullptr);
        Entity* launcher = playerEntity->services.spawnEntity("weapon_rocketlauncher");
        ASSERT_NE(launcher, nullptr);
        launcher->spawn();
        launcher->touch(playerEntity);
        // The pitch that looks down as far as the view goes.
        Vector3f forward, right, up;
        AnglesToAxes({135, 0, 0}, forward, right, up);
        const float down = forward.y < 0 ? 135.0f : -135.0f;
        for (int i = 0; i < 50; i++) frame(down);  // settle on the floor; the launcher cools down
        const float floor = playerEntity->origin().y;
        C_ExecuteLine("+jump");
        frame(down);
        C_ExecuteLine("-jump");
        float peak = floor;
        for (int i = 0; i < 150; i++) {
            if (withRocket && i == 4) C_ExecuteLine("+attack");
            frame(down);
            if (withRocket && i == 4) C_ExecuteLine("-attack");
            peak = std::max(peak, playerEntity->origin().y);
        }
        peaks[withRocket] = peak - floor;
    }
    EXPECT_NEAR(peaks[0], 270.0f * 270.0f / 1600.0f, 3.0f);
    EXPECT_GT(peaks[1], peaks[0] + 30.0f);
}

// The shell's frame on map1 with the fake input server: while the left button is held, every
// frame runs "+attack" before the game tick and "-attack" after it, and the launcher picked up
// at the spawn fires from those words.
class ClickTest : public MapRunTest {
protected:
    void SetUp() override {
        MapRunTest::SetUp();
        input = new FakeInputserver;
        shell.inputServer = input;
        shell.keyboard = &input->keyboard;
        shell.mouse = &input->mouse;
        viewAngles = Vector3f(0, 0, 0);
    }
    void TearDown() override {
        // The shell deletes its input server and the global video device, which is the fixture's.
        videodevice = nullptr;
        app = nullptr;
        shell.shutdownDrivers();
        videodevice = &device;
        keyBindings[kMapKey].clear();
        MapRunTest::TearDown();
    }
    // One pass of the main loop, dt seconds after the last: the input update, then the frame.
    void step(bool held, float dt) {
        input->mouse.held = held ? std::set<int>{0} : std::set<int>{};
        input->update();
        primeFrameTime(dt);
        shell.frame();
    }
    int shots() const {
        int left = -1;
        playerEntity->getKeyInt("rockets", left);
        return 5 - left;
    }

    static constexpr int kMapKey = 0x32;  // the m key's scan code
    App shell{"."};
    FakeInputserver* input = nullptr;
};

TEST_F(ClickTest, OnePressFiresOneShotWhateverTheFramesAndPauses) {
    struct Case {
        const char* name;
        float dt;
        // One frame each: X held, . released; P held and p released while the game is paused.
        std::string frames;
        int shots;
    };
    const Case cases[] = {
        {"held 2 s at 100 frames a second", 0.01f, std::string(200, 'X'), 1},
        {"held 3 s at 8 frames a second", 0.125f, std::string(24, 'X'), 1},
        {"two clicks 1.5 s apart", 0.05f, "XXX" + std::string(27, '.') + "XXX", 2},
        {"clicked while paused: fired on resuming", 0.05f, "PPpp....", 1},
        {"clicked twice while paused: fired once", 0.05f, "PPppPPpp" + std::string(30, '.'), 1},
        {"paused and resumed during one hold", 0.05f, "XXPPPPXXXX", 1},
        {"pressed while paused, held on after resuming", 0.05f, "PPXXXXXX", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        C_ExecuteLine("map map1");
        ASSERT_NE(playerEntity, nullptr);
        for (int i = 0; i < 5; i++) step(false, c.dt);  // the launcher at the spawn is picked up
        ASSERT_EQ(shots(), 0);
        for (char f : c.frames) {
            C_SetCvarBool("paused", f == 'P' || f == 'p');
            step(f == 'X' || f == 'P', c.dt);
        }
        C_SetCvarBool("paused", false);
        for (int i = 0; i < 5; i++) step(false, c.dt);
        EXPECT_EQ(shots(), c.shots);
        EXPECT_EQ(countClass("grenade"), c.shots);
    }
}

TEST_F(ClickTest, ClickThatEndsTheLoadingScreenFiresNothing) {
    // The map loads from a key inside a frame, as from a menu button; its click screen waits
    // for the button, which then stays down for a few frames.
    C_ExecuteLine("map map1");  // closes the console, which would take the key
    ASSERT_NE(playerEntity, nullptr);
    app = &shell;
    keyBindings[kMapKey] = "map map1";
    input->keyboard.press(kMapKey);
    input->onUpdate = [](FakeInputserver& server) {
        if (server.updates > 1) server.mouse.held = {0};
    };
    step(false, 0.05f);
    input->onUpdate = nullptr;
    ASSERT_GE(input->updates, 2) << "no click screen";
    ASSERT_NE(playerEntity, nullptr);
    for (int i = 0; i < 6; i++) step(true, 0.05f);
    for (int i = 0; i < 6; i++) step(false, 0.05f);
    EXPECT_EQ(shots(), 0);
    // The next press fires.
    step(true, 0.05f);
    EXPECT_EQ(shots(), 1);
}

}  // namespace
