// A new player's first map in the real program: velto runs in a copy of the run folder, map1 is
// loaded with the Start button (through the console on the German layout), its loading screen is
// caught, and the player jumps with the space bar of the X server's layout. Input comes from
// xdotool, what is seen from screenshots and tesseract, the load's steps from the log.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/Picture.h"
#include "tests/support/RunFolder.h"
#include "tests/support/Velto.h"

using namespace std::chrono_literals;

namespace {

// Mean of the blue channel, 0 to 255: the console's background is blue, the cursor white.
double blueness(const Picture& p) {
    double b = 0;
    for (std::size_t i = 0; i + 3 < p.rgba.size(); i += 4) b += p.rgba[i + 2];
    return p.rgba.empty() ? 0 : b / double(p.rgba.size() / 4);
}

class FirstMapTest : public ::testing::Test {
protected:
    // On the German layout (TigerVNC) map1 is loaded through the console, without menus: the
    // server's small screen clamps the mouse's way to the Start button. Elsewhere (Xvfb, US) the
    // Start button loads it.
    static bool german() {
        const char* layout = std::getenv("VELTO_LAYOUT");
        return layout && std::string(layout) == "de";
    }
    void SetUp() override {
        ASSERT_EQ(missingForEndToEnd(), "");
        if (german()) folder_.replaceFile("varuredir/ui/test.gui", "");
        velto_.emplace(folder_);
        ASSERT_TRUE(velto_->waitForWindow()) << "no window titled VELTO; output:\n"
                                             << readFile(folder_.dir() / "program-output.txt");
        window_ = veltoWindow();
        pid_ = std::atoi(shell("xdotool getwindowpid " + window_).c_str());
        ASSERT_GT(pid_, 0) << "the window names no process";
        ASSERT_TRUE(waitForActivation(folder_)) << folder_.log();
        if (german()) return;
        ASSERT_TRUE(waitFor([&] { return ocr(velto_->windowShot(), false).find("Start") != std::string::npos; }, 60s))
            << "the main menu does not show";
    }
    void TearDown() override {
        if (pid_ > 0) kill(pid_, SIGCONT);
        if (velto_ && velto_->running()) {
            EXPECT_EQ(velto_->quit(), 0);
        }
    }

    bool logHas(const std::string& text) const { return ::logHas(folder_, text); }
    // The white text of the window's top band, where the loading screens write.
    std::string topLine() { return ocr(velto_->shot("top.png", 0, 0, velto_->width(), velto_->height() / 8), true); }

    // The loading screen that the input (run on a thread of its own) brings up. The load runs
    // on between the screen and the next one, too fast to catch: the program runs at a tenth of
    // its speed, stopped for 18 ms of every 20, until the log's "Loading map1" (written once the
    // screen is presented) is seen at a stop; the shot is taken then. False when no load began or
    // the shot shows "Click to continue..." (the load was over).
    bool loadingScreen(std::size_t loadsBefore, const std::function<void()>& input, const std::string& name,
                       Picture& out) {
        auto loadings = [&] {
            std::size_t n = 0;
            const std::string log = folder_.log();
            for (std::size_t at = log.find("Loading map1\n"); at != std::string::npos;
                 at = log.find("Loading map1\n", at + 1))
                ++n;
            return n;
        };
        std::thread driver(input);
        bool caught = false;
        for (const auto until = std::chrono::steady_clock::now() + 40s;
             !caught && std::chrono::steady_clock::now() < until;) {
            kill(pid_, SIGSTOP);
            caught = loadings() > loadsBefore;
            if (caught) break;
            std::this_thread::sleep_for(18ms);
            kill(pid_, SIGCONT);
            std::this_thread::sleep_for(2ms);
        }
        driver.join();
        if (!caught) {
            kill(pid_, SIGCONT);
            return false;
        }
        out = loadPicture(velto_->windowShot(name + ".png"));
        const std::string text = topLine();
        kill(pid_, SIGCONT);
        return !std::regex_search(text, std::regex("Click t. cont"));
    }

    std::size_t count(const std::string& line) const {
        std::size_t n = 0;
        const std::string log = folder_.log();
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    }

    // "Click to continue..." on the screen, then the left button held until the log says the
    // map is loaded (the click screen waits for a press made after the button was up).
    void clickThrough(std::size_t loadedBefore) {
        std::string seen;
        ASSERT_TRUE(waitFor([&] { return std::regex_search(seen = topLine(), std::regex("Click t. cont")); }, 60s))
            << "no \"Click to continue...\" on the screen (last read: \"" << seen << "\"); log:\n"
            << folder_.log();
        ASSERT_TRUE(velto_->holdButton(1, [&] { return count("map1 loaded\n") > loadedBefore; }))
            << "the click did not end the loading screen; log:\n"
            << folder_.log();
    }

    // The start button of the main menu: the cursor starts at the menus' top left and moves by
    // half the mouse's motion. The menus take a click in the first frame that sees the button
    // down: it is held until the load begins.
    void clickStart() {
        velto_->moveMouse(640, 540);
        ASSERT_TRUE(velto_->holdButton(
            1, [&] { return logHas("Loading map1\n"); }, 60s))
            << "the start button did not load map1; log:\n"
            << folder_.log();
    }
    void startMap1() {
        if (german()) {
            // The cursor stands in the console's half of the screen: its blue background tells.
            velto_->press({"odiaeresis"});
            ASSERT_TRUE(waitFor([&] { return blueness(loadPicture(velto_->consoleShot())) > 40; }, 30s))
                << "the console did not open";
            velto_->type("paused 0");
            velto_->type("map map1");
            ASSERT_NO_FATAL_FAILURE(clickThrough(0));
            return;
        }
        ASSERT_NO_FATAL_FAILURE(clickStart());
        ASSERT_NO_FATAL_FAILURE(clickThrough(0));
        // The cursor back to where the view's motion starts from.
        velto_->moveMouse(-640, -540);
    }

    // Holds a key or button (xdotool actions down and up) until the view leaves the view
    // standing before, by more than a jump's change could be a chance; then, let go, until the
    // view stands still again. The largest change seen and the change once landed, both against
    // the standing view.
    std::pair<double, double> jump(const std::string& down, const std::string& up, const std::string& name) {
        const Picture standing = settledView(*velto_, name + "_standing");
        EXPECT_FALSE(standing.rgba.empty()) << "the view does not settle before the " << name;
        double lifted = 0;
        int shots = 0;
        auto change = [&] {
            const double d =
                pictureDifference(standing, velto_->windowPicture(name + std::to_string(shots++) + ".png"));
            lifted = std::max(lifted, d);
            return d;
        };
        if (!velto_->hold(
                down, up, [&] { return change() > 1.0; }, 30s))
            return {lifted, lifted};
        waitFor([&] { return change() < lifted / 2; }, 30s);
        const Picture landed = settledView(*velto_, name + "_landed");
        return {lifted, pictureDifference(standing, landed)};
    }

    RunFolder folder_{VELTO_RUN_FOLDER};
    std::optional<Velto> velto_;
    std::string window_;
    pid_t pid_ = 0;
};

}  // namespace

// The default binding of the space bar uses the layout's own name for it.
TEST_F(FirstMapTest, TheSpaceBarJumpsAsTheRightButtonDoes) {
    ASSERT_NO_FATAL_FAILURE(startMap1());
    ASSERT_FALSE(settledView(*velto_, "rest").rgba.empty()) << "the view does not settle";

    const auto [buttonLift, buttonLanded] = jump("mousedown 3", "mouseup 3", "button");
    const auto [spaceLift, spaceLanded] = jump("keydown space", "keyup space", "space");
    EXPECT_GT(buttonLift, 1.0) << "the right button lifts the view";
    EXPECT_GT(spaceLift, 1.0) << "the space bar lifts the view";
    // Back on the floor the view is nearly where it stood (a jump may drift a little).
    EXPECT_LT(buttonLanded, buttonLift / 2) << "lifted by " << buttonLift;
    EXPECT_LT(spaceLanded, spaceLift / 2) << "lifted by " << spaceLift;
}

// A menu button starts the load inside a frame that drew the menus; a line typed with no menu
// open starts it before the frame draws. Both loading screens show the level shot alone.
TEST_F(FirstMapTest, TheStartButtonsLoadingScreenIsTheTypedLoadsScreen) {
    Picture fromButton, typed;
    velto_->moveMouse(640, 540);  // to the start button
    // Slowed down, a frame sees the button late: it is held until the load begins.
    const auto clickStart = [&] {
        velto_->holdButton(
            1, [&] { return logHas("Loading map1\n"); }, 60s);
    };
    ASSERT_TRUE(loadingScreen(0, clickStart, "from_button", fromButton)) << "no loading screen after Start; log:\n"
                                                                         << folder_.log();
    ASSERT_NO_FATAL_FAILURE(clickThrough(0));

    // The in-game menu's console button, at (0.025, 0.46, 0.25, 0.0833) in the menu at (0.03, 0.2):
    // from the start button, (115, 337) of the menus' space; the button closes the menu.
    const Picture inGame = settledView(*velto_, "in_game");
    velto_->press({"m"});
    ASSERT_TRUE(waitFor([&] { return pictureDifference(inGame, velto_->windowPicture("menu.png")) > 1.0; }, 30s))
        << "the in-game menu did not open";
    velto_->moveMouse((115 - 320) * 2, (337 - 270) * 2);
    ASSERT_TRUE(velto_->holdButton(1, [&] { return consoleTextShown(velto_->consoleShot()); }))
        << "the console did not open";
    ASSERT_TRUE(loadingScreen(
        1, [&] { velto_->type("map map1"); }, "typed", typed))
        << "no loading screen after \"map map1\"; log:\n"
        << folder_.log();
    ASSERT_NO_FATAL_FAILURE(clickThrough(1));

    // The same picture: the level shot and "Loading"; the menus showing through differ by far more.
    EXPECT_LT(pictureDifference(fromButton, typed), 1.0);
}
