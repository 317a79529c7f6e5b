// The menus, the cursor and the HUD in the real program on Xvfb (US layout): velto runs in a copy
// of the run folder, is driven with real X mouse and key events from xdotool, and the window is
// read back from screenshots and OCR (tesseract).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Picture.h"
#include "tests/support/RunFolder.h"
#include "tests/support/Velto.h"
#include "tests/support/Waits.h"

using namespace std::chrono_literals;

namespace {

// Mean of the blue channel, 0 to 255: the console's background is blue, the menus are red and
// black.
double blueness(const std::string& file) {
    const Picture p = loadPicture(file);
    double b = 0;
    for (std::size_t i = 0; i + 3 < p.rgba.size(); i += 4) b += p.rgba[i + 2];
    return p.rgba.empty() ? 0 : b / double(p.rgba.size() / 4);
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(missingForEndToEnd(), "");
        velto_.emplace(folder_);
        ASSERT_TRUE(velto_->waitForWindow()) << "no window titled VELTO; output:\n"
                                             << readFile(folder_.dir() / "program-output.txt");
        ASSERT_TRUE(waitForActivation(folder_)) << "the window was never activated; log:\n" << folder_.log();
        cursor_.emplace(*velto_);
        // The first frames take a moment on the software renderer.
        ASSERT_TRUE(waitFor([&] { return ocr(velto_->windowShot(), false).find("Start") != std::string::npos; }, 60s))
            << "the main menu does not show";
    }
    void TearDown() override {
        if (velto_ && velto_->running()) {
            EXPECT_EQ(holdEscapeUntilExit(*velto_), 0);
        }
    }

    // The window pixel of a point of the menus' space.
    std::pair<double, double> windowPoint(int x, int y) const {
        return {x * velto_->width() / 640.0, y * velto_->height() / 480.0};
    }
    bool logHas(const std::string& text) const { return ::logHas(folder_, text); }

    // The in-game menu's console button: at (0.025, 0.46, 0.25, 0.0833) in the menu at (0.03, 0.2).
    // The button is held until the console shows.
    void clickConsoleButton() {
        ASSERT_TRUE(cursor_->onto(115, 337, {0.055, 0.66, 0.25, 0.0833})) << "the console button shows no cursor";
        ASSERT_TRUE(clickUntil([&] { return consoleOpen(); })) << "the console button did not open the console";
    }
    // The lower half of the in-game menu, below the console: (0.03, 0.5, 0.3, 0.3) of the screen.
    std::string inGameMenuArea() const {
        const int w = velto_->width(), h = velto_->height();
        return velto_->shot("menu.png", w * 3 / 100, h / 2, w * 3 / 10, h * 3 / 10);
    }
    bool consoleOpen() { return blueness(velto_->consoleShot()) > 40; }

    RunFolder folder_{VELTO_RUN_FOLDER};
    std::optional<Velto> velto_;
    std::optional<MenuCursor> cursor_;
};

}  // namespace

TEST_F(MenuTest, StartsPausedInTheMainMenuAndTheMouseMovesTheCursor) {
    const std::string words = ocr(velto_->windowShot(), false);
    for (const char* word : {"VELTO", "Start", "Credits", "Quit"})
        EXPECT_NE(words.find(word), std::string::npos) << word << " in\n" << words;

    const auto start = menuCursorAt(loadPicture(velto_->windowShot("start.png")));
    EXPECT_NEAR(start.first, 0, 6) << "the cursor starts in the top left corner";
    EXPECT_NEAR(start.second, 0, 6);

    // Half the mouse's motion, taken in one frame.
    const auto moved = moveCursorBy(*velto_, 200, 150);
    const auto wanted = windowPoint(100, 75);
    EXPECT_NEAR(moved.first, wanted.first, 6);
    EXPECT_NEAR(moved.second, wanted.second, 6);

    // Far past the corner: the cursor stops at the edge.
    std::pair<double, double> corner;
    EXPECT_TRUE(waitFor(
        [&] {
            corner = moveCursorBy(*velto_, 3000, 3000);
            return corner.first > velto_->width() - 6 && corner.second > velto_->height() - 6;
        },
        60s))
        << "the cursor stands at " << corner.first << ", " << corner.second;

    ASSERT_EQ(holdEscapeUntilExit(*velto_), 0);
    EXPECT_NE(folder_.config().find("paused 1\n"), std::string::npos) << folder_.config();
}

TEST_F(MenuTest, MOpensAndClosesTheInGameMenuAndItsConsoleButtonOpensTheConsole) {
    // The in-game menu lies at (0.3, 0.2, 0.4, 0.6) of the screen.
    // Over the main menu the two menus' texts run into each other; the in-game menu is told by
    // how much its area differs from the main menu alone.
    const Picture mainMenu = loadPicture(inGameMenuArea());
    auto inGameMenuShows = [&] { return pictureDifference(loadPicture(inGameMenuArea()), mainMenu) > 4; };
    auto inGameMenuGone = [&] { return pictureDifference(loadPicture(inGameMenuArea()), mainMenu) < 1; };
    velto_->press({"m"});
    EXPECT_TRUE(waitFor(inGameMenuShows, 60s)) << "\"m\" did not open the in-game menu";
    velto_->press({"m"});
    EXPECT_TRUE(waitFor(inGameMenuGone, 60s)) << "\"m\" did not close the in-game menu";

    velto_->press({"m"});
    ASSERT_TRUE(waitFor(inGameMenuShows, 60s));
    EXPECT_FALSE(consoleOpen());
    ASSERT_NO_FATAL_FAILURE(clickConsoleButton());
    // Out of the menu's area again, below the console's text.
    cursor_->moveTo(600, 400);
    ASSERT_TRUE(waitFor(
        [&] {
            const auto at = shownCursor(*velto_, kBelowConsoleRows);
            return std::abs(at.first - 600) < 6 && std::abs(at.second - 400) < 6;
        },
        60s))
        << "the cursor does not leave the menu";
    EXPECT_TRUE(waitFor(inGameMenuGone, 60s)) << "the console button did not close its menu";
    EXPECT_NE(ocr(velto_->windowShot(), false).find("Quit"), std::string::npos)
        << "the main menu is gone: the click went to one of its buttons";
}

TEST_F(MenuTest, TheStartButtonLoadsMap1AndTheHudShowsTheRunningTime) {
    // The start button: (0.375, 0.52, 0.25, 0.0833) of the screen, held until the load starts.
    ASSERT_TRUE(cursor_->onto(320, 270, {0.375, 0.52, 0.25, 0.0833})) << "the start button shows no cursor";
    ASSERT_TRUE(clickUntil([&] { return logHas("Loading map1\n"); })) << "Start did not load map1; log:\n"
                                                                      << folder_.log();
    auto topLine = [&] { return ocr(velto_->shot("top.png", 0, 0, velto_->width(), velto_->height() / 8), true); };
    // OCR reads the narrow face's "to" at this size as "ta" at times, and may lose the thin "i"
    // of "continue" over a dark level shot.
    ASSERT_TRUE(waitFor([&] { return std::regex_search(topLine(), std::regex("Click t. cont")); }, 60s))
        << "no \"Click to continue...\"; log:\n"
        << folder_.log();
    ASSERT_TRUE(clickUntil([&] { return logHas("map1 loaded\n"); }, 60s)) << folder_.log();
    EXPECT_LT(folder_.log().find("Loading map1\n"), folder_.log().find("map1 loaded\n"));

    // The in-game menu's console button, then "starttimer" in the console, which then closes.
    const Picture map = loadPicture(inGameMenuArea());
    velto_->press({"m"});
    ASSERT_TRUE(waitFor([&] { return pictureDifference(loadPicture(inGameMenuArea()), map) > 4; }, 60s))
        << "\"m\" did not open the in-game menu";
    ASSERT_NO_FATAL_FAILURE(clickConsoleButton());
    velto_->type("starttimer");
    velto_->type("tc");

    // The time as OCR reads it from the top of the screen, in hundredths; -1 while unread.
    const std::regex timeText("Time[:;.]?\\s*(\\d+)[:;.](\\d\\d)");
    auto shownTime = [&] {
        const int w = velto_->width(), h = velto_->height();
        const std::string text =
            ocr(velto_->shot("time.png", int(w * 0.40), int(h * 0.02), int(w * 0.4), int(h * 0.09)), true);
        std::smatch m;
        return std::regex_search(text, m, timeText) ? std::stol(m[1]) * 100 + std::stol(m[2]) : -1L;
    };
    long first = -1;
    ASSERT_TRUE(waitFor([&] { return (first = shownTime()) >= 0; }, 60s)) << "no time on the HUD";
    long second = -1;
    EXPECT_TRUE(waitFor([&] { return (second = shownTime()) > first; }, 60s))
        << "the time does not advance from " << first << " (last read " << second << ")";
}
