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

using namespace std::chrono_literals;

namespace {

// The centre of the cursor's white dot in a window shot (pixels), or (-1, -1) when none shows.
// Nothing else on the menus is pure white.
std::pair<double, double> cursorAt(const std::string& file) {
    const Picture p = loadPicture(file);
    double sx = 0, sy = 0;
    long n = 0;
    for (unsigned y = 0; y < p.height; ++y)
        for (unsigned x = 0; x < p.width; ++x) {
            const unsigned char* px = &p.rgba[(y * p.width + x) * 4];
            if (px[0] >= 245 && px[1] >= 245 && px[2] >= 245) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    return n ? std::make_pair(sx / n, sy / n) : std::make_pair(-1.0, -1.0);
}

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
        ASSERT_TRUE(velto_->waitForWindow())
            << "no window titled VELTO; output:\n" << readFile(folder_.dir() / "program-output.txt");
        // The first frames take a moment on the software renderer.
        ASSERT_TRUE(waitFor([&] { return ocr(velto_->windowShot(), false).find("Start") != std::string::npos; }))
            << "the main menu does not show";
    }
    void TearDown() override {
        if (velto_ && velto_->running()) {
            EXPECT_EQ(velto_->quit(), 0);
        }
    }

    // Moves the cursor to (x, y) of the menus' 640 x 480 space: the menus move it by half the
    // mouse's motion at sensitivity 1.
    void cursorTo(int x, int y) {
        velto_->moveMouse((x - cursorX_) * 2, (y - cursorY_) * 2);
        cursorX_ = x;
        cursorY_ = y;
        std::this_thread::sleep_for(300ms);
    }
    // The window pixel of a point of the menus' space.
    std::pair<double, double> windowPoint(int x, int y) const {
        return {x * velto_->width() / 640.0, y * velto_->height() / 480.0};
    }
    bool logHas(const std::string& text) const { return folder_.log().find(text) != std::string::npos; }

    // The in-game menu's console button: at (0.025, 0.46, 0.25, 0.0833) in the menu at (0.03, 0.2).
    void clickConsoleButton() {
        cursorTo(115, 337);
        velto_->click();
    }
    // The lower half of the in-game menu, below the console: (0.03, 0.5, 0.3, 0.3) of the screen.
    std::string inGameMenuArea() const {
        const int w = velto_->width(), h = velto_->height();
        return velto_->shot("menu.png", w * 3 / 100, h / 2, w * 3 / 10, h * 3 / 10);
    }
    bool consoleOpen() { return blueness(velto_->consoleShot()) > 40; }

    RunFolder folder_{VELTO_RUN_FOLDER};
    std::optional<Velto> velto_;
    int cursorX_ = 0, cursorY_ = 0;
};

}  // namespace

TEST_F(MenuTest, StartsPausedInTheMainMenuAndTheMouseMovesTheCursor) {
    const std::string words = ocr(velto_->windowShot(), false);
    for (const char* word : {"VELTO", "Start", "Credits", "Quit"}) EXPECT_NE(words.find(word), std::string::npos) << word << " in\n" << words;

    const auto start = cursorAt(velto_->windowShot("start.png"));
    EXPECT_NEAR(start.first, 0, 6) << "the cursor starts in the top left corner";
    EXPECT_NEAR(start.second, 0, 6);

    cursorTo(100, 75);
    const auto moved = cursorAt(velto_->windowShot("moved.png"));
    const auto wanted = windowPoint(100, 75);
    EXPECT_NEAR(moved.first, wanted.first, 6);
    EXPECT_NEAR(moved.second, wanted.second, 6);

    // Far past the corner: the cursor stops at the edge.
    velto_->moveMouse(3000, 3000);
    std::this_thread::sleep_for(300ms);
    const auto corner = cursorAt(velto_->windowShot("corner.png"));
    EXPECT_GT(corner.first, velto_->width() - 6);
    EXPECT_GT(corner.second, velto_->height() - 6);

    ASSERT_EQ(velto_->quit(), 0);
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
    EXPECT_TRUE(waitFor(inGameMenuShows, 10s)) << "\"m\" did not open the in-game menu";
    velto_->press({"m"});
    EXPECT_TRUE(waitFor(inGameMenuGone, 10s)) << "\"m\" did not close the in-game menu";

    velto_->press({"m"});
    ASSERT_TRUE(waitFor(inGameMenuShows, 10s));
    EXPECT_FALSE(consoleOpen());
    clickConsoleButton();
    EXPECT_TRUE(waitFor([&] { return consoleOpen(); }, 10s)) << "the console button did not open the console";
    cursorTo(600, 450);  // out of the menu's area again
    EXPECT_TRUE(waitFor(inGameMenuGone, 10s)) << "the console button did not close its menu";
    EXPECT_NE(ocr(velto_->windowShot(), false).find("Quit"), std::string::npos)
        << "the main menu is gone: the click went to one of its buttons";
}

TEST_F(MenuTest, TheStartButtonLoadsMap1AndTheHudShowsTheRunningTime) {
    // The start button: (0.375, 0.52, 0.25, 0.0833) of the screen.
    cursorTo(320, 270);
    velto_->click();
    // A click in a slow frame can go unseen: one more try.
    if (!waitFor([&] { return logHas("Loading map1\n"); }, 10s)) velto_->click();
    auto topLine = [&] { return ocr(velto_->shot("top.png", 0, 0, velto_->width(), velto_->height() / 8), true); };
    // OCR reads the narrow face's "to" at this size as "ta" at times, and may lose the thin "i"
    // of "continue" over a dark level shot.
    ASSERT_TRUE(waitFor([&] { return std::regex_search(topLine(), std::regex("Click t. cont")); }, 60s))
        << "no \"Click to continue...\"; log:\n" << folder_.log();
    velto_->click();
    ASSERT_TRUE(waitFor([&] { return logHas("map1 loaded\n"); }, 30s)) << folder_.log();
    EXPECT_LT(folder_.log().find("Loading map1\n"), folder_.log().find("map1 loaded\n"));

    // The in-game menu's console button, then "starttimer" in the console, which then closes.
    velto_->press({"m"});
    std::this_thread::sleep_for(500ms);
    clickConsoleButton();
    if (!waitFor([&] { return consoleOpen(); }, 10s)) velto_->click();
    ASSERT_TRUE(waitFor([&] { return consoleOpen(); }, 10s)) << "the console did not open";
    std::this_thread::sleep_for(1s);  // the end of the slide
    velto_->type("starttimer");
    velto_->type("tc");

    // The time as OCR reads it from the top of the screen, in hundredths; -1 while unread.
    const std::regex timeText("Time[:;.]?\\s*(\\d+)[:;.](\\d\\d)");
    auto shownTime = [&] {
        const int w = velto_->width(), h = velto_->height();
        const std::string text = ocr(velto_->shot("time.png", int(w * 0.40), int(h * 0.02), int(w * 0.4), int(h * 0.09)), true);
        std::smatch m;
        return std::regex_search(text, m, timeText) ? std::stol(m[1]) * 100 + std::stol(m[2]) : -1L;
    };
    long first = -1;
    ASSERT_TRUE(waitFor([&] { return (first = shownTime()) >= 0; }, 20s)) << "no time on the HUD";
    std::this_thread::sleep_for(1500ms);
    long second = -1;
    ASSERT_TRUE(waitFor([&] { return (second = shownTime()) >= 0; }, 20s));
    EXPECT_GT(second, first) << "the time does not advance";
}
