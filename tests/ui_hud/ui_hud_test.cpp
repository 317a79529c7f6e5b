// The level timer and the HUD: the time text, "starttimer" and "stoptimer", the frozen time of a
// pause, and the player's rockets in "hud_ammo".
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "RecordingVideodevice.h"
#include "game/Entity.h"
#include "game/game.h"
#include "shell/cmd.h"
#include "shell/console.h"
#include "ui/ui_local.h"
#include "vok/base/Streamable.h"

namespace {

// The tests count the level timer in this many ticks per second: runFor(5) moves the start mark
// back by 5'000'000'000, and the HUD then shows at least 5 seconds.
constexpr std::int64_t kSecond = 1'000'000'000;

class Hud : public ::testing::Test {
protected:
    // Stdout is captured around the console's start and thrown away so that its output stays out
    // of the test log; each test starts unpaused.
    void SetUp() override {
        testing::internal::CaptureStdout();
        C_InitConsole(&dev, "", VELTO_FONT_FILE);
        testing::internal::GetCapturedStdout();
        HUD_Init();
        C_SetCvarBool("paused", false);
    }
    // playerEntity is cleared because a test may point it at an Entity on its own stack.
    void TearDown() override {
        UI_Shutdown();
        menuPauseFlags.clear();
        playerEntity = nullptr;
        C_ShutdownConsole();
    }
    // Seconds shown by the HUD now, from its text "Time: s:hh"; -1 while hidden.
    double shown() const {
        const std::string t = HUD_TimeText();
        if (t.empty()) return -1;
        const std::size_t colon = t.rfind(':');
        // "Time: " is six characters, and rfind finds the last colon. For "Time: 3:50" the colon
        // is at 7, so this reads "3" and adds 50/100, giving 3.5. For "Time: 3600:00" it gives
        // 3600.
        return std::stod(t.substr(6, colon - 6)) + std::stod(t.substr(colon + 1)) / 100.0;
    }
    // Moves the start mark back: as if the timer had run that much longer.
    void runFor(double seconds) { levelTimer.startMark -= static_cast<std::int64_t>(seconds * kSecond); }
    // Moves the last reading and the start mark back together: the time shown stays, and the
    // clock now runs that far ahead of the last reading.
    void lastReadAgo(double seconds) {
        // Both tick counts and the start mark move by the same amount, so the differences between
        // them stay the same.
        const auto ticks = static_cast<std::int64_t>(seconds * kSecond);
        levelTimer.tickCount -= ticks;
        levelTimer.tickCount2 -= ticks;
        levelTimer.startMark -= ticks;
    }

    RecordingVideodevice dev;
};

}  // namespace

// Hundredths are cut off, not rounded (999'999'999 gives "0:99"), and are padded to two digits.
// Seconds are never folded into minutes (3600 s gives "3600:00"). With 1000 ticks per second, 1234
// ticks is 1.234 s, giving "1:23".
TEST(HudTime, Text) {
    const struct {
        std::int64_t ticks, perSecond;
        const char* text;
    } cases[] = {
        {3'500'000'000, kSecond, "Time: 3:50"},
        {70'000'000, kSecond, "Time: 0:07"},
        {61'250'000'000, kSecond, "Time: 61:25"},
        {75'040'000'000, kSecond, "Time: 75:04"},
        {0, kSecond, "Time: 0:00"},
        {999'999'999, kSecond, "Time: 0:99"},
        {3'600'000'000'000, kSecond, "Time: 3600:00"},
        {1234, 1000, "Time: 1:23"},
    };
    for (const auto& c : cases) EXPECT_EQ(HUD_FormatTime(c.ticks, c.perSecond), c.text) << c.ticks;
}

TEST_F(Hud, StartAndStop) {
    // Each step runs a command, then the state and whether the time shows.
    const struct {
        const char* label;
        std::vector<std::string> commands;
        int state;
    } cases[] = {
        {"start", {"starttimer"}, LEVELTIMER_RUNNING},
        {"stop", {"starttimer", "stoptimer"}, LEVELTIMER_STOPPED},
        {"stop twice hides", {"starttimer", "stoptimer", "stoptimer"}, LEVELTIMER_HIDDEN},
        {"stop while hidden", {"stoptimer"}, LEVELTIMER_HIDDEN},
        {"start while stopped", {"starttimer", "stoptimer", "starttimer"}, LEVELTIMER_RUNNING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The state is global, so every case starts from hidden before it runs its commands.
        levelTimerState = LEVELTIMER_HIDDEN;
        for (const std::string& cmd : c.commands) C_ExecuteLine(cmd);
        EXPECT_EQ(levelTimerState, c.state);
        // The text is empty exactly when the state is hidden, whether the timer is running or
        // stopped otherwise.
        EXPECT_EQ(HUD_TimeText().empty(), c.state == LEVELTIMER_HIDDEN);
    }
}

TEST_F(Hud, StartingAgainStartsFromZero) {
    for (bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst ? "stopped" : "running");
        C_ExecuteLine("starttimer");
        runFor(5);
        // HUD_TimeText gives the value of the last draw or command, so the five seconds show only
        // after this draw.
        HUD_Draw();
        EXPECT_GE(shown(), 5.0);
        if (stopFirst) C_ExecuteLine("stoptimer");
        C_ExecuteLine("starttimer");
        // 0.05 allows for the time between the command and the reading; starttimer resets the text
        // without a draw.
        EXPECT_LT(shown(), 0.05);
    }
}

TEST_F(Hud, AStoppedTimeKeepsTheLastDrawnValue) {
    C_ExecuteLine("starttimer");
    runFor(2);
    HUD_Draw();
    const std::string before = HUD_TimeText();
    // The clock now runs a second past the last reading, but there is no draw, so the text must
    // stay.
    lastReadAgo(1);
    EXPECT_EQ(HUD_TimeText(), before);
    C_ExecuteLine("stoptimer");
    EXPECT_EQ(HUD_TimeText(), before) << "the stop does not read the clock";
    // A draw that read the clock now would show a second more than the last reading.
    levelTimer.tickCount -= kSecond;
    levelTimer.tickCount2 -= kSecond;
    const std::string lastReading = HUD_TimeText();
    HUD_Draw();
    EXPECT_EQ(HUD_TimeText(), lastReading) << "the stopped timer is not read again";
}

TEST_F(Hud, APausingMenuFreezesTheTimeAndAddsItsLengthAfterwards) {
    C_ExecuteLine("starttimer");
    HUD_Draw();
    UI_OpenMenu("ingame_menu", true);
    HUD_Draw();
    const std::string frozen = HUD_TimeText();
    // This is a real wait, and 0.3 seconds is the least the later check expects to be added once
    // the menu closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    HUD_Draw();
    EXPECT_EQ(HUD_TimeText(), frozen) << "the time stands still while paused";
    UI_CloseMenu("ingame_menu");
    HUD_Draw();
    EXPECT_GE(shown(), 0.3) << "paused time counts as level time";
}

TEST_F(Hud, DrawsTheTimeOnlyWhenShown) {
    HUD_Draw();
    // While the timer is hidden the HUD issues no draw call at all.
    EXPECT_TRUE(dev.draws.empty());
    C_ExecuteLine("starttimer");
    HUD_Draw();
    ASSERT_EQ(dev.draws.size(), 1u);
    EXPECT_EQ(dev.draws[0].program, vok::video::Program::Text);
    float x0 = 1e9f, y0 = 1e9f;
    for (const auto& v : dev.draws[0].vertices) {
        x0 = std::min(x0, v.position[0]);
        y0 = std::min(y0, v.position[1]);
    }
    // The text's left edge is at 0.42 × 640 ≈ 269 px. Its top lies between 0.042 × 480 − 1 ≈ 19 px
    // and 0.092 × 480 ≈ 44 px.
    EXPECT_NEAR(x0, 0.42f * 640, 3);
    EXPECT_GE(y0, 0.042f * 480 - 1);
    EXPECT_LE(y0, (0.042f + 0.05f) * 480);
}

TEST_F(Hud, TheAmmunitionFollowsThePlayersRockets) {
    // HUD_Draw writes the player's rockets into the text of the button named hud_ammo, so a
    // minimal GUI supplies it.
    const std::string gui = "{ type button name hud_ammo text \"\" }\n{ type menu name hud_menu element hud_ammo }\n";
    vok::base::MemStreamable in(gui.data(), gui.size());
    UI_Load(in);
    auto* ammo = dynamic_cast<UIButton*>(UI_FindElement("hud_ammo"));
    ASSERT_NE(ammo, nullptr);

    HUD_Draw();
    EXPECT_EQ(ammo->text, "") << "no player";

    EntityServices services;
    Entity player(services);
    // playerEntity points at this local Entity and is cleared before it goes out of scope.
    playerEntity = &player;
    HUD_Draw();
    EXPECT_EQ(ammo->text, "") << "a player without the key";
    player.setKey("rockets", "5");
    UI_OpenMenu("ingame_menu", true);  // also while paused
    HUD_Draw();
    EXPECT_EQ(ammo->text, "5");
    player.setKeyInt("rockets", 4);
    HUD_Draw();
    EXPECT_EQ(ammo->text, "4");
    playerEntity = nullptr;
}
