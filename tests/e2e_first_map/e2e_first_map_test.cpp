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
        ASSERT_TRUE(velto_->waitForWindow())
            << "no window titled VELTO; output:\n" << readFile(folder_.dir() / "program-output.txt");
        window_ = lines(shell("xdotool search --name '^VELTO$'")).front();
        pid_ = std::atoi(shell("xdotool getwindowpid " + window_).c_str());
        ASSERT_GT(pid_, 0) << "the window names no process";
        ASSERT_TRUE(waitFor([&] { return logHas("Window activated\n"); }, 60s)) << folder_.log();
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

    bool logHas(const std::string& text) const { return folder_.log().find(text) != std::string::npos; }
    // The white text of the window's top band, where the loading screens write.
    std::string topLine() { return ocr(velto_->shot("top.png", 0, 0, velto_->width(), velto_->height() / 8), true); }

    // The loading screen that the input (run on a thread of its own) brings up. The load runs
    // on between the screen and the next one, too fast to catch: the program runs at a tenth of
    // its speed, stopped for 18 ms of every 20, until the log's "Loading map1" (written once the
    // screen is presented) is seen at a stop; the shot is taken then. False when no load began or
    // the shot shows "Click to continue..." (the load was over).
    bool loadingScreen(std::size_t loadsBefore, const std::function<void()>& input, const std::string& name, Picture& out) {
        auto loadings = [&] {
            std::size_t n = 0;
            const std::string log = folder_.log();
            for (std::size_t at = log.find("Loading map1\n"); at != std::string::npos; at = log.find("Loading map1\n", at + 1))
                ++n;
            return n;
        };
        std::thread driver(input);
        bool caught = false;
        for (const auto until = std::chrono::steady_clock::now() + 40s; !caught && std::chrono::steady_clock::now() < until;) {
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

    // The click past "Click to continue...", until the log says the map is loaded.
    void clickThrough(std::size_t loadedBefore) {
        auto loaded = [&] {
            std::size_t n = 0;
            const std::string log = folder_.log();
            for (std::size_t at = log.find("map1 loaded\n"); at != std::string::npos; at = log.find("map1 loaded\n", at + 1))
                ++n;
            return n > loadedBefore;
        };
        ASSERT_TRUE(waitFor([&] { return std::regex_search(topLine(), std::regex("Click t. cont")) || loaded(); }, 60s))
            << "no \"Click to continue...\"; log:\n" << folder_.log();
        for (int attempt = 0; attempt < 5 && !loaded(); ++attempt) {
            velto_->click();
            waitFor(loaded, 10s);
        }
        ASSERT_TRUE(loaded()) << folder_.log();
    }

    // The start button of the main menu: the cursor starts at the menus' top left and moves by
    // half the mouse's motion. A click in a slow frame can go unseen: a few tries.
    void clickStart() {
        velto_->moveMouse(640, 540);
        std::this_thread::sleep_for(1s);
        velto_->click(1.0);
    }
    void startMap1() {
        if (german()) {
            // The cursor stands in the console's half of the screen: its blue background tells.
            std::this_thread::sleep_for(2s);
            velto_->press({"odiaeresis"});
            ASSERT_TRUE(waitFor([&] { return blueness(loadPicture(velto_->consoleShot())) > 40; }, 20s))
                << "the console did not open";
            std::this_thread::sleep_for(1s);  // the end of the slide
            velto_->type("paused 0");
            velto_->type("map map1");
            ASSERT_NO_FATAL_FAILURE(clickThrough(0));
            return;
        }
        clickStart();
        for (int attempt = 0; attempt < 2 && !waitFor([&] { return logHas("Loading map1\n"); }, 15s); ++attempt)
            velto_->click(1.0);
        ASSERT_TRUE(logHas("Loading map1\n")) << "the start button did not load map1; log:\n" << folder_.log();
        ASSERT_NO_FATAL_FAILURE(clickThrough(0));
        // The cursor back to where the view's motion starts from.
        velto_->moveMouse(-640, -540);
    }

    // The largest change of the view after the xdotool actions press a key or button for half a
    // second, shorter than a jump (about 0.7 s) and longer than the slowest frame (shots for a
    // second and a half catch the view in the air), and the change once the player has landed
    // again; both against the view standing before.
    std::pair<double, double> press(const std::string& down, const std::string& up, const std::string& name) {
        std::this_thread::sleep_for(2s);
        const Picture standing = loadPicture(velto_->windowShot(name + "_standing.png"));
        shell("xdotool windowfocus " + window_ + " " + down + " sleep 0.5 " + up + " >/dev/null 2>&1 &");
        double lifted = 0;
        const auto until = std::chrono::steady_clock::now() + 1500ms;
        for (int i = 0; std::chrono::steady_clock::now() < until; ++i)
            lifted = std::max(lifted, pictureDifference(standing, loadPicture(velto_->quickShot(name + std::to_string(i) + ".png", 0, 0, velto_->width(), velto_->height()))));
        std::this_thread::sleep_for(2s);
        return {lifted, pictureDifference(standing, loadPicture(velto_->windowShot(name + "_landed.png")))};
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
    std::this_thread::sleep_for(3s);
    const Picture rest = loadPicture(velto_->windowShot("rest.png"));
    std::this_thread::sleep_for(1s);
    ASSERT_LT(pictureDifference(rest, loadPicture(velto_->windowShot("rest2.png"))), 1.0) << "the view does not settle";

    const auto [buttonLift, buttonLanded] = press("mousedown 3", "mouseup 3", "button");
    const auto [spaceLift, spaceLanded] = press("keydown space", "keyup space", "space");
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
    std::this_thread::sleep_for(1s);
    // Slowed down, the menus need a long press to see the button.
    const auto clickSlowly = [&] { velto_->click(3.0); };
    bool shown = loadingScreen(0, clickSlowly, "from_button", fromButton);
    if (!shown && !logHas("Loading map1\n")) shown = loadingScreen(0, clickSlowly, "from_button", fromButton);
    ASSERT_TRUE(shown) << "no loading screen after Start; log:\n" << folder_.log();
    ASSERT_NO_FATAL_FAILURE(clickThrough(0));

    // The in-game menu's console button, at (0.025, 0.46, 0.25, 0.0833) in the menu at (0.03, 0.2):
    // from the start button, (115, 337) of the menus' space; the button closes the menu.
    velto_->press({"m"});
    std::this_thread::sleep_for(1s);
    velto_->moveMouse((115 - 320) * 2, (337 - 270) * 2);
    std::this_thread::sleep_for(500ms);
    velto_->click();
    ASSERT_TRUE(consoleTextShown(waitForShot(*velto_, consoleTextShown))) << "the console did not open";
    std::this_thread::sleep_for(1s);  // the end of the slide
    ASSERT_TRUE(loadingScreen(1, [&] { velto_->type("map map1"); }, "typed", typed))
        << "no loading screen after \"map map1\"; log:\n" << folder_.log();
    ASSERT_NO_FATAL_FAILURE(clickThrough(1));

    // The same picture: the level shot and "Loading"; the menus showing through differ by far more.
    EXPECT_LT(pictureDifference(fromButton, typed), 1.0);
}
