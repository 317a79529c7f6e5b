// Grenades in the real program on Xvfb: velto runs in a copy of the run folder and is played
// with real X mouse and key events from xdotool; the HUD's ammunition is read back by OCR
// (tesseract), the grenade's light and the prop its blast throws are seen on screenshots, the
// blast itself in the log.
//
// On map1 the grenade launcher lies at the spawn, so the player holds it from the start, and a
// prop stands 170 units to the spawn's right.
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

// White text of the HUD and the loading screen as this test has always read it: grey levels
// above 78 % (cut after scaling up, so that the thin strokes of the console face stay whole).
std::string grayOcr(const std::string& file) {
    const std::string page = file + ".ocr.png";
    shell("convert " + file + " -colorspace gray -resize 300% -threshold 78% -negate -bordercolor white -border 20 " +
          page);
    return shell("OMP_THREAD_LIMIT=1 tesseract " + page + " stdout --psm 11 2>/dev/null");
}

// A rectangle of a picture in pixels, x1 and y1 one past its end.
struct Box {
    unsigned x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The barrel's dark red: nothing else on map1 is that red.
bool propRed(const unsigned char* p) { return p[0] > 50 && p[0] > 3 * p[1] && p[0] > 3 * p[2]; }

long propPixels(const Picture& p, const Box& b) {
    long n = 0;
    for (unsigned y = b.y0; y < b.y1 && y < p.height; ++y)
        for (unsigned x = b.x0; x < b.x1 && x < p.width; ++x) n += propRed(&p.rgba[(y * p.width + x) * 4]);
    return n;
}

// The smallest box around the barrel's pixels; empty when there are none.
Box propBox(const Picture& p) {
    Box b{p.width, p.height, 0, 0};
    for (unsigned y = 0; y < p.height; ++y)
        for (unsigned x = 0; x < p.width; ++x)
            if (propRed(&p.rgba[(y * p.width + x) * 4])) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x + 1);
                b.y1 = std::max(b.y1, y + 1);
            }
    return b.x1 > b.x0 ? b : Box{};
}

// A box of a picture as a picture of its own.
Picture cut(const Picture& p, const Box& b) {
    Picture out;
    const unsigned x1 = std::min(b.x1, p.width), y1 = std::min(b.y1, p.height);
    if (b.x0 >= x1 || b.y0 >= y1) return out;
    out.width = x1 - b.x0;
    out.height = y1 - b.y0;
    for (unsigned y = b.y0; y < y1; ++y)
        out.rgba.insert(out.rgba.end(), p.rgba.begin() + (y * p.width + b.x0) * 4,
                        p.rgba.begin() + (y * p.width + x1) * 4);
    return out;
}

// A part of a shot, given in fractions of its size, as a file of its own.
std::string crop(const std::string& file, double x, double y, double w, double h) {
    const Picture p = loadPicture(file);
    const std::string out = file + ".part.png";
    shell("convert " + file + " -crop " + std::to_string(int(w * p.width)) + "x" + std::to_string(int(h * p.height)) +
          "+" + std::to_string(int(x * p.width)) + "+" + std::to_string(int(y * p.height)) + " +repage " + out);
    return out;
}

class Map1Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(missingForEndToEnd(), "");
        velto_.emplace(folder_);
        ASSERT_TRUE(velto_->waitForWindow()) << "no window titled VELTO; output:\n"
                                             << readFile(folder_.dir() / "program-output.txt");
        ASSERT_TRUE(waitForActivation(folder_)) << "the window was never activated; log:\n" << folder_.log();
        ASSERT_TRUE(waitFor([&] { return ocr(shot("menu.png"), false).find("Start") != std::string::npos; }, 60s))
            << "the main menu does not show";
    }
    void TearDown() override {
        if (velto_ && velto_->running()) {
            EXPECT_EQ(holdEscapeUntilExit(*velto_), 0);
        }
    }

    std::string shot(const std::string& name) { return velto_->windowShot(name); }
    bool logHas(const std::string& text) const { return ::logHas(folder_, text); }
    int logCount(const std::string& text) const {
        const std::string log = folder_.log();
        int n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    // The HUD's ammunition: the number after "Rockets" at the bottom right as OCR reads it (on
    // the label's line or below it), empty when there is none, "?" when the label is not read.
    std::string ammo() {
        const std::string text = grayOcr(crop(shot("hud.png"), 0.74, 0.9, 0.26, 0.1));
        std::smatch m;
        if (!std::regex_search(text, m, std::regex("Rockets\\s*([0-9]*)"))) return "?";
        return m[1];
    }

    // The start button of the main menu, held until the load starts (the cursor starts at the
    // menus' top left and moves by half the mouse's motion), then the click past "Click to
    // continue...".
    void startMap1() {
        // One motion from the top left corner: the view's motion is undone after the load.
        MenuCursor cursor(*velto_);
        ASSERT_TRUE(cursor.onto(320, 270, {0.375, 0.52, 0.25, 0.0833})) << "the start button shows no cursor";
        ASSERT_TRUE(clickUntil([&] { return logHas("Loading map1\n"); }, 60s))
            << "the start button did not load map1; log:\n"
            << folder_.log();
        // The click screen ends on a press that starts after it shows; a press held until the
        // load ends. Unread, the screen gets such presses until the load ends.
        const bool clickScreen =
            waitFor([&] { return grayOcr(shot("loading.png")).find("continue") != std::string::npos; }, 60s);
        for (int attempt = 0; attempt < (clickScreen ? 1 : 3) && !logHas("map1 loaded\n"); attempt++)
            clickUntil([&] { return logHas("map1 loaded\n"); }, clickScreen ? 60s : 20s);
        ASSERT_TRUE(logHas("map1 loaded\n")) << folder_.log();
        // The view back to where the mouse's motion started from.
        turn(-640, -540);
    }
    // Turns the view by (dx, dy) mouse pixels in one motion (0.1 hundredths of a radian each),
    // which a frame takes whole: waits until the view has changed and stands still again.
    void turn(int dx, int dy) {
        const Picture before = loadPicture(shot("turn.png"));
        shell("xdotool mousemove_relative -- " + std::to_string(dx) + " " + std::to_string(dy) + " >/dev/null 2>&1");
        EXPECT_TRUE(waitFor([&] { return pictureDifference(loadPicture(shot("turn.png")), before) > 0.5; }, 60s))
            << "the view did not turn";
        EXPECT_TRUE(waitFor([&] { return standsStill("turned"); }, 60s)) << "the view does not settle";
    }

    // Whether the view stands still: two shots a second apart are alike.
    bool standsStill(const std::string& name) {
        const Picture first = loadPicture(shot(name + "_1.png"));
        std::this_thread::sleep_for(1s);
        return pictureDifference(first, loadPicture(shot(name + "_2.png"))) < 0.5;
    }
    RunFolder folder_{VELTO_RUN_FOLDER};
    std::optional<Velto> velto_;
};

class GrenadeTest : public Map1Test {};

TEST_F(GrenadeTest, ShotCostsOneRoundAndExplodesAfterItsFuse) {
    startMap1();
    ASSERT_TRUE(waitFor([&] { return ammo() == "5"; }, 60s)) << "no launcher picked up; HUD reads " << ammo();

    // Look down at the floor and fire once: the grenade and its light show at once.
    turn(0, 1350);
    const std::string floorBefore = shot("floor_before.png");
    const int lightsGone = logCount("CLASS: light\n");
    // 5 unless a click of the menus reached the game as a shot.
    const std::string rounds = ammo();
    ASSERT_FALSE(rounds.empty() || rounds == "?" || rounds == "0") << "HUD reads " << rounds;
    const std::string oneLess = std::to_string(std::stoi(rounds) - 1);
    // The shot leaves at the button press: the time counts from before it. The button is held
    // until the grenade's light shows, longer than a slow frame (a click between two frames is
    // not seen).
    const auto fired = std::chrono::steady_clock::now();
    const double dark = loadPicture(floorBefore).brightness();
    double lit = 0;
    EXPECT_TRUE(holdUntil(
        {"mousedown 1"},
        [&] {
            lit = loadPicture(shot("in_flight.png")).brightness();
            return lit > dark + 5;
        },
        30s))
        << "no grenade light on the floor: brightness " << lit << " against " << dark;
    EXPECT_TRUE(waitFor([&] { return ammo() == oneLess; }, 30s)) << "HUD reads " << ammo() << ", not " << oneLess;

    // The blast: the grenade's light is queued and then deleted, with its two log lines.
    EXPECT_TRUE(waitFor([&] { return logCount("CLASS: light\n") > lightsGone; }, 60s)) << "no explosion; log:\n"
                                                                                       << folder_.log();
    EXPECT_GE(std::chrono::steady_clock::now() - fired, 1900ms) << "the fuse burnt too fast";
}

class PropTest : public Map1Test {};

TEST_F(PropTest, BlastBesideThePropThrowsItAndLeavesTheRestOfTheView) {
    startMap1();
    std::string rounds;
    ASSERT_TRUE(waitFor(
        [&] {
            rounds = ammo();
            return !rounds.empty() && rounds != "?";
        },
        60s))
        << "no launcher picked up; HUD reads " << ammo();

    // Back (s) and right (d) into the spawn room's corner behind the prop, clear of it: the
    // blast presses the player into both walls there, so the view stays where it is. The view
    // stands still once the walls stop the player; the first second of walking, in game time
    // as in real time, leaves the spawn well behind.
    const auto walked = std::chrono::steady_clock::now() + 1s;
    ASSERT_TRUE(holdUntil(
        {"keydown s", "keydown d"}, [&] { return std::chrono::steady_clock::now() > walked && standsStill("walk"); },
        60s))
        << "the walk to the corner did not end";
    // Left to the prop and down to the floor before it.
    ASSERT_NO_FATAL_FAILURE(turn(-570, 400));
    const Picture before = loadPicture(shot("before.png"));
    const Box prop = propBox(before);
    const long propBefore = propPixels(before, prop);
    ASSERT_GT(propBefore, 300) << "the prop is not in view";
    // The walls above the eye: neither the prop at rest nor the player's launcher shows there.
    const Box top{0, 0, before.width, before.height / 8};
    ASSERT_EQ(propPixels(before, top), 0) << "the prop shows in the top of the view";

    ASSERT_NE(rounds, "0");
    const std::string oneLess = std::to_string(std::stoi(rounds) - 1);
    const int lightsGone = logCount("CLASS: light\n");
    // The button is held until the HUD has counted the shot: longer than a slow frame (a click
    // between two frames is not seen) and, as a rule, than the launcher's cool-down, after
    // which the held button must not fire again.
    EXPECT_TRUE(holdUntil(
        {"mousedown 1"}, [&] { return ammo() == oneLess; }, 30s))
        << "HUD reads " << ammo() << ", not " << oneLess;
    // The blast: the grenade's light goes with it.
    ASSERT_TRUE(waitFor([&] { return logCount("CLASS: light\n") > lightsGone; }, 60s)) << "no explosion; log:\n"
                                                                                       << folder_.log();
    ASSERT_TRUE(waitFor([&] { return standsStill("landed"); }, 60s)) << "the prop does not come to rest";
    const Picture after = loadPicture(shot("after.png"));

    EXPECT_EQ(ammo(), oneLess) << "one press, one shot";
    const long propAfter = propPixels(after, prop);
    const double propChange = pictureDifference(cut(before, prop), cut(after, prop));
    const double topChange = pictureDifference(cut(before, top), cut(after, top));
    SCOPED_TRACE(testing::Message() << "the prop stood in " << prop.x0 << "," << prop.y0 << " .. " << prop.x1 << ","
                                    << prop.y1 << " with " << propBefore << " red pixels; after the blast " << propAfter
                                    << ", a change of " << propChange << " there and of " << topChange
                                    << " at the top");
    EXPECT_LT(propAfter, propBefore / 2) << "the prop still stands where it stood";
    EXPECT_GT(propChange, 10.0) << "where the prop stood the view hardly changed";
    EXPECT_LT(topChange, 1.0) << "the view away from the prop changed: the player moved or a light stayed";
}

}  // namespace
