// A grenade in the real program on Xvfb: velto runs in a copy of the run folder and is played
// with real X mouse events from xdotool; the HUD's ammunition is read back by OCR (tesseract),
// the grenade's light is seen on a screenshot and its blast in the log.
//
// On map1 the grenade launcher lies at the spawn, so the player holds it from the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/Picture.h"
#include "tests/support/RunFolder.h"
#include "tests/support/Velto.h"

using namespace std::chrono_literals;

namespace {

// The HUD and the loading screen read as this test has always read them: grey levels, white text
// above 78 % (cut after scaling up, so that the thin strokes of the console face stay whole).
std::string grayOcr(const std::string& file, bool whiteOnly) {
    const std::string page = file + ".ocr.png";
    const std::string prepare = whiteOnly ? " -colorspace gray -resize 300% -threshold 78% -negate"
                                          : " -colorspace gray -level 10%,70% -negate";
    shell("convert " + file + prepare + " -bordercolor white -border 20 " + page);
    return shell("OMP_THREAD_LIMIT=1 tesseract " + page + " stdout --psm 11 2>/dev/null");
}

// A part of a shot, given in fractions of its size, as a file of its own.
std::string crop(const std::string& file, double x, double y, double w, double h) {
    const Picture p = loadPicture(file);
    const std::string out = file + ".part.png";
    shell("convert " + file + " -crop " + std::to_string(int(w * p.width)) + "x" + std::to_string(int(h * p.height)) +
          "+" + std::to_string(int(x * p.width)) + "+" + std::to_string(int(y * p.height)) + " +repage " + out);
    return out;
}

class GrenadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.hasProgram("velto")) << "velto is not built in " << VELTO_RUN_FOLDER;
        for (const char* tool : {"xdotool", "import", "tesseract"})
            ASSERT_FALSE(shell(std::string("command -v ") + tool).empty()) << tool << " is missing (scripts/setup)";
        velto_.emplace(folder_);
        ASSERT_TRUE(velto_->waitForWindow())
            << "no window titled VELTO; output:\n" << readFile(folder_.dir() / "program-output.txt");
        ASSERT_TRUE(waitFor([&] { return grayOcr(shot("menu.png"), false).find("Start") != std::string::npos; }))
            << "the main menu does not show";
    }
    void TearDown() override {
        if (velto_ && velto_->running()) {
            EXPECT_EQ(velto_->quit(), 0);
        }
    }

    std::string shot(const std::string& name) { return velto_->windowShot(name); }
    bool logHas(const std::string& text) const { return folder_.log().find(text) != std::string::npos; }
    int logCount(const std::string& text) const {
        const std::string log = folder_.log();
        int n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    // The HUD's ammunition: the number after "Rockets" at the bottom right as OCR reads it (on
    // the label's line or below it), empty when there is none, "?" when the label is not read.
    std::string ammo() {
        const std::string text = grayOcr(crop(shot("hud.png"), 0.74, 0.9, 0.26, 0.1), true);
        std::smatch m;
        if (!std::regex_search(text, m, std::regex("Rockets\\s*([0-9]*)"))) return "?";
        return m[1];
    }

    // The start button of the main menu (the cursor starts at the menus' top left and moves by
    // half the mouse's motion), then the click past "Click to continue...".
    void startMap1() {
        velto_->moveMouse(640, 540);
        std::this_thread::sleep_for(1s);
        for (int attempt = 0; attempt < 3 && !logHas("Loading map1\n"); attempt++) {
            velto_->click(1.0);
            waitFor([&] { return logHas("Loading map1\n"); }, 20s);
        }
        ASSERT_TRUE(logHas("Loading map1\n")) << "the start button did not load map1; log:\n" << folder_.log();
        // The click screen waits for a press that starts after it shows.
        waitFor([&] { return grayOcr(shot("loading.png"), true).find("continue") != std::string::npos; }, 60s);
        for (int attempt = 0; attempt < 5 && !logHas("map1 loaded\n"); attempt++) {
            velto_->click(0.3);
            waitFor([&] { return logHas("map1 loaded\n"); }, 10s);
        }
        ASSERT_TRUE(logHas("map1 loaded\n")) << folder_.log();
        // The cursor back to where the view's motion starts from.
        velto_->moveMouse(-640, -540);
    }

    RunFolder folder_{VELTO_RUN_FOLDER};
    std::optional<Velto> velto_;
};

TEST_F(GrenadeTest, ShotCostsOneRoundAndExplodesAfterItsFuse) {
    startMap1();
    ASSERT_TRUE(waitFor([&] { return ammo() == "5"; }, 20s)) << "no launcher picked up; HUD reads " << ammo();

    // Look down at the floor (0.1 hundredths of a radian per pixel) and fire once: the grenade
    // and its light show at once.
    velto_->moveMouse(0, 1350);
    std::this_thread::sleep_for(1s);
    const std::string floorBefore = shot("floor_before.png");
    const int lightsGone = logCount("CLASS: light\n");
    // 5 unless a click of the menus reached the game as a shot.
    const std::string rounds = ammo();
    ASSERT_FALSE(rounds.empty() || rounds == "?" || rounds == "0") << "HUD reads " << rounds;
    const std::string oneLess = std::to_string(std::stoi(rounds) - 1);
    // The shot leaves at the button press, early in the click: the time counts from before it.
    const auto fired = std::chrono::steady_clock::now();
    velto_->click(0.3);
    std::this_thread::sleep_for(150ms);
    const std::string inFlight = shot("in_flight.png");
    EXPECT_GT(loadPicture(inFlight).brightness(), loadPicture(floorBefore).brightness() + 5)
        << "no grenade light on the floor";
    EXPECT_TRUE(waitFor([&] { return ammo() == oneLess; }, 10s)) << "HUD reads " << ammo() << ", not " << oneLess;

    // The blast: the grenade's light is queued and then deleted, with its two log lines.
    EXPECT_TRUE(waitFor([&] { return logCount("CLASS: light\n") > lightsGone; }, 20s))
        << "no explosion; log:\n" << folder_.log();
    EXPECT_GE(std::chrono::steady_clock::now() - fired, 1900ms) << "the fuse burnt too fast";
}

}  // namespace
