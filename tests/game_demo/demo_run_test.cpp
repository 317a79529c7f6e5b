// A scripted run through map1's route recorded and played back on the real map load, player,
// triggers and tick: the played-back player passes the recorded positions at their demo times,
// and the level timer starts and stops as in the recording.
#include <physfs.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "RecordingVideodevice.h"
#include "demo_fixture.h"
#include "game/physics.h"
#include "shell/angles.h"
#include "shell/cmd.h"
#include "vok/base/Log.h"
#include "vok/scene/Q3BSP.h"

namespace demotest {
namespace {

using vok::math::Vector3f;

struct TimerLine {
    std::string line;
    int tick;  // the frame it ran in
};
std::vector<TimerLine> timerLines;
int currentTick = 0;

void recordTimerLine() { timerLines.push_back({C_Argv(0).STLstring(), currentTick}); }

// The frame time of the next tick, as G_UpdateFrameTime measures it.
void setFrameTime(double dt) {
    constexpr std::int64_t kTicksPerSecond = 1'000'000'000'000'000;
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    frameTimer.ticksPerSecond = kTicksPerSecond;
    frameTimer.tickCount = now - static_cast<std::int64_t>(dt * kTicksPerSecond);
    G_UpdateFrameTime();
}

// Sets the demo clock to demoTime (1/10000 s) from the running recording's or playback's start, so
// that the records' times follow the script and not the machine's speed.
void setDemoClock(double demoTime) {
    demoTimer.update();
    demoTimer.startMark =
        demoTimer.tickCount - static_cast<std::int64_t>(demoTime / 10000.0 * static_cast<double>(demoTimer.ticksPerSecond));
}
constexpr double kRecordSpacing = 100;  // 10 ms between records

struct Sample {
    double time;  // demo time after the tick
    Vector3f origin;
};

class DemoRunTest : public DemoTest {
protected:
    static void SetUpTestSuite() {
        if (!PHYSFS_isInit()) PHYSFS_init(nullptr);
        PHYSFS_mount((std::string(VELTO_RUN_FOLDER) + "/varuredir").c_str(), nullptr, 1);
    }

    void SetUp() override {
        DemoTest::SetUp();
        PH_Init();
        G_Init(&device, nullptr);
        C_AddCommand("starttimer", recordTimerLine);
        C_AddCommand("stoptimer", recordTimerLine);
        C_AddCommand("s_play", [] {});
        C_SetCvarBool("paused", false);
    }
    void TearDown() override {
        DemoTest::TearDown();
        G_Shutdown();
    }

    // One tick of 1/120 s with the player's view angles, as the frame runs it.
    static void tick() {
        setFrameTime(1.0 / 120);
        playerEntity->setAngles(Vector3f(0, 0, 0));
        G_RunFrame();
        ++currentTick;
    }

    // Timer lines that the triggers ran (the map load's own "stoptimer"s come before tick 0).
    static std::vector<TimerLine> triggerLines() {
        std::vector<TimerLine> out;
        for (const TimerLine& t : timerLines)
            if (t.tick >= 0) out.push_back(t);
        return out;
    }

    RecordingVideodevice device;
};

Vector3f world(float x, float y, float z) {
    Vector3f v(x, y, z);
    return Q3ToWorld(v);
}

TEST_F(DemoRunTest, PlaybackRetracesARecordedRunThroughMap1) {
    // The route: from the spawn through the start trigger to the stop trigger, short of the exit.
    const Vector3f route[] = {world(0, 2400, 8), world(0, 1984, 20), world(0, 600, 120), world(0, -704, 200)};
    constexpr float kStep = 8;  // units per tick

    currentTick = -1;
    timerLines.clear();
    vok::base::MemStreamable log;
    vok::base::logstream(log);
    C_ExecuteLine("map map1");
    vok::base::resetLogstream();
    ASSERT_TRUE(worldBsp && worldBsp->isValid())
        << console() << std::string(reinterpret_cast<const char*>(log.data().data()), log.data().size());
    ASSERT_NE(playerEntity, nullptr);
    C_ExecuteLine("noclip");  // the script moves the player; with no keys held it stays put
    C_ExecuteLine("record run");
    ASSERT_EQ(demoState, DEMO_RECORDING);

    std::vector<Sample> recorded;
    currentTick = 0;
    for (int leg = 0; leg + 1 < 4; ++leg) {
        const Vector3f from = route[leg], to = route[leg + 1];
        const int steps = static_cast<int>((to - from).length() / kStep);
        for (int i = 1; i <= steps; ++i) {
            playerEntity->setOrigin(from + (to - from) * (static_cast<float>(i) / steps));
            setDemoClock(kRecordSpacing * static_cast<double>(recorded.size() + 1));
            tick();
            recorded.push_back({G_DemoTime(), playerEntity->origin()});
        }
    }
    C_ExecuteLine("stop");
    const std::vector<TimerLine> recordedTimer = triggerLines();
    ASSERT_EQ(recordedTimer.size(), 2u);
    EXPECT_EQ(recordedTimer[0].line, "starttimer");
    EXPECT_EQ(recordedTimer[1].line, "stoptimer");

    currentTick = -1;
    timerLines.clear();
    C_ExecuteLine("play run");
    ASSERT_EQ(demoState, DEMO_PLAYING);
    // The live input of the replay is the recording's: noclip and no keys, so the player's own
    // think leaves it where the last record put it.
    C_ExecuteLine("noclip");
    std::vector<Sample> played;
    currentTick = 0;
    // Each tick runs just before its record is due, whatever the machine's load; from tick 150 on,
    // between the triggers, the clock runs five records ahead, as after a late frame, and that
    // tick catches up.
    while (demoState == DEMO_PLAYING && currentTick < 10000) {
        const int ahead = currentTick >= 150 ? 5 : 0;
        setDemoClock(kRecordSpacing * (currentTick + 1 + ahead) - 1);
        tick();
        if (demoState == DEMO_PLAYING) played.push_back({G_DemoTime(), playerEntity->origin()});
    }
    EXPECT_EQ(demoState, DEMO_IDLE);
    EXPECT_FALSE(worldBsp);  // the end of the playback unloads the map

    // Each played tick shows a recorded position, in order, and never before its demo time. A
    // tick that ran late catches up by applying several records at once.
    ASSERT_FALSE(played.empty());
    std::vector<std::size_t> shown;  // per played tick, the record it showed
    std::size_t k = 0;
    for (const Sample& p : played) {
        while (k < recorded.size() && (p.origin - recorded[k].origin).length() > 0.01f) ++k;
        ASSERT_LT(k, recorded.size()) << "a played position that was not recorded";
        EXPECT_GE(p.time, std::floor(recorded[k].time));
        shown.push_back(k);
    }
    EXPECT_NE(std::adjacent_find(shown.begin(), shown.end(), [](std::size_t a, std::size_t b) { return b > a + 1; }),
              shown.end())
        << "no tick caught up with the clock";

    // The triggers fire on the played-back positions: the touch pass of a tick sees the record
    // that the tick before showed, which is the first one inside the trigger that the recording
    // fired at, or a later one when the tick before caught up.
    const std::vector<TimerLine> playedTimer = triggerLines();
    ASSERT_EQ(playedTimer.size(), 2u);
    EXPECT_EQ(playedTimer[0].line, "starttimer");
    EXPECT_EQ(playedTimer[1].line, "stoptimer");
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(playedTimer[i].line);
        ASSERT_GE(playedTimer[i].tick, 1);
        const std::size_t seen = shown[static_cast<std::size_t>(playedTimer[i].tick) - 1];
        const std::size_t fired = static_cast<std::size_t>(recordedTimer[i].tick);
        EXPECT_GE(seen, fired);
    }
}

TEST_F(DemoRunTest, PlaybackTicksWhilePaused) {
    C_ExecuteLine("map map1");
    ASSERT_NE(playerEntity, nullptr);
    C_ExecuteLine("record paused");
    const Vector3f start = playerEntity->origin();
    for (int i = 1; i <= 5; ++i) {
        playerEntity->setOrigin(start + Vector3f(0, 0, 10.0f * i));
        tick();
    }
    C_ExecuteLine("stop");
    C_ExecuteLine("play paused");
    ASSERT_EQ(demoState, DEMO_PLAYING);
    C_SetCvarBool("paused", true);
    for (int i = 0; i < 20 && demoState == DEMO_PLAYING; ++i) G_Frame(0, 0, 0);
    EXPECT_EQ(demoState, DEMO_IDLE);  // played to the end marker though paused
}

}  // namespace
}  // namespace demotest
