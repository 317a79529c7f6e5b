// "record run1", a few seconds of real X input, "stop", "play run1" in the real program: the
// map loads again through its click screen, the replay shows the recording's views at the same
// demo times, and its end unloads the map with "playing run1" on the console. Lines typed while
// a replay holds the frame arrive after the wait.
//
// The recording holds three views, each for a few seconds: the spawn, the spawn room's back
// wall (walked to with s) and the wall seen after a turn of the mouse. Every replay shot whose
// demo time lies surely inside one of these stretches must show that stretch's view. The shots
// take the window's upper half: the console is closed then, and the held launcher in the lower
// half follows the live mouse during a replay, not the replayed view.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Picture.h"
#include "tests/support/RunFolder.h"
#include "tests/support/Velto.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point origin) { return std::chrono::duration<double>(Clock::now() - origin).count(); }

// A shot of the window's upper half and when it was taken, in seconds of the test's clock:
// the frame it shows was drawn at the latest at `end`.
struct TimedShot {
    Picture picture;
    double begin = 0, end = 0;
};

// A stretch of demo time, in seconds, during which the view stood still.
struct Stretch {
    const char* name;
    double from, to;
    Picture view;
};

class DemoE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(missingForEndToEnd(), "");
        folder_.replaceFile("varuredir/ui/test.gui", "");  // no menu over the view
        // The pointer where a new server has it, the screen's middle: the program's cursor starts
        // from there, not from where the test before left it.
        int width = 0, height = 0;
        std::sscanf(shell("xdotool getdisplaygeometry").c_str(), "%d %d", &width, &height);
        shell("xdotool mousemove " + std::to_string(width / 2) + " " + std::to_string(height / 2));
        velto_.emplace(folder_);
        ASSERT_TRUE(velto_->waitForWindow()) << "no window titled VELTO; output:\n"
                                             << readFile(folder_.dir() / "program-output.txt");
        // Input before the window has its focus is dropped; the activation is logged.
        ASSERT_TRUE(waitForActivation(folder_))
            << "the window was never activated; log:\n"
            << folder_.log();
        // The menus' cursor stands at the top left until the mouse moves: the console's half
        // without that corner.
        auto consoleArea = [&] {
            return velto_->shot("console_area.png", 64, 0, velto_->width() - 64, velto_->height() / 2);
        };
        std::string shot;
        waitFor([&] { return consoleHidden(shot = consoleArea()); }, 60s);
        ASSERT_TRUE(consoleHidden(shot)) << "the console is drawn at start (brightness " << Velto::brightness(shot)
                                         << ")";
    }
    void TearDown() override {
        if (velto_ && velto_->running()) {
            EXPECT_EQ(velto_->quit(), 0);
        }
    }

    void openConsole() { ASSERT_TRUE(::openConsole(*velto_)) << "the console did not open"; }
    void closeConsole() { velto_->press({"odiaeresis"}); }

    TimedShot upperHalf(const std::string& name) {
        TimedShot s;
        s.begin = secondsSince(start_);
        s.picture = loadPicture(velto_->quickShot(name + ".png", 0, 0, velto_->width(), velto_->height() / 2));
        s.end = secondsSince(start_);
        return s;
    }

    // Waits for the click screen; false when it never came.
    bool waitForClickScreen() {
        return waitFor(
                   [&] { return !velto_->running() || loadingScreenText(*velto_).find("click") != std::string::npos; },
                   90s) &&
               velto_->running();
    }

    // Holds the left button on the click screen until the log's count-th "map1 loaded". The
    // map's clock starts right after that line, and the log is flushed at every line: when it is
    // the log's last line, the file's time is the clock's start. Otherwise the start lies between
    // the press and the moment the line was seen. The times are seconds of the test's clock.
    bool clickIntoMap(int count, double& earliest, double& latest) {
        earliest = secondsSince(start_);
        const std::string line = "map1 loaded\n";
        const std::string file = (folder_.dir() / "velto.log").string();
        bool loaded = false;
        velto_->holdButton(
            1,
            [&] {
                struct stat before {
                }, after{};
                ::stat(file.c_str(), &before);
                const std::string log = folder_.log();
                ::stat(file.c_str(), &after);
                int seen = 0;
                for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++seen;
                if (seen < count) return false;
                latest = secondsSince(start_);
                const bool last =
                    log.size() >= line.size() && log.compare(log.size() - line.size(), line.size(), line) == 0;
                const bool unchanged =
                    before.st_mtim.tv_sec == after.st_mtim.tv_sec && before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
                if (last && unchanged) {
                    timespec now{};
                    clock_gettime(CLOCK_REALTIME, &now);
                    const double age =
                        double(now.tv_sec - after.st_mtim.tv_sec) + 1e-9 * double(now.tv_nsec - after.st_mtim.tv_nsec);
                    // File times are kept to a few milliseconds.
                    earliest = std::max(earliest, latest - age - 0.02);
                    latest = std::min(latest, latest - age + 0.02);
                }
                return loaded = true;
            },
            60s);
        return loaded;
    }

    void sleepUntil(double second) {
        const double left = second - secondsSince(start_);
        if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
    }

    RunFolder folder_{VELTO_RUN_FOLDER};
    std::optional<Velto> velto_;
    Clock::time_point start_ = Clock::now();
};

TEST_F(DemoE2ETest, RecordedRunPlaysBackThroughTheClickScreen) {
    openConsole();
    velto_->type("map map1");
    ASSERT_TRUE(waitForClickScreen()) << "no click screen for map1; log:\n" << folder_.log();
    double loadedFrom = 0, loadedTo = 0;  // unused here: the recording starts later
    ASSERT_TRUE(clickIntoMap(1, loadedFrom, loadedTo)) << "map1 did not load after the click; log:\n" << folder_.log();
    // Without its spawn point the player would stand inside map1's solid.
    ASSERT_EQ(folder_.log().find("entity info_player_deathmatch can not be loaded"), std::string::npos)
        << "no spawn point class; log:\n"
        << folder_.log();

    // The recording; its stretches in seconds after "record run1" went in, with a margin for the
    // keys to reach the game.
    openConsole();
    velto_->type("paused 0");  // the start-up pauses the game for its main menu
    velto_->type("record run1");
    const double recordAt = secondsSince(start_);
    closeConsole();
    auto now = [&] { return secondsSince(start_) - recordAt; };
    constexpr double kMargin = 0.5, kStill = 5;
    // Waits for the view to settle (two shots in a row agree), then keeps still for a while.
    auto standStill = [&](const char* name) {
        Stretch s{name, 0, 0, upperHalf(std::string("rec_") + name).picture};
        EXPECT_TRUE(waitFor([&] {
            Picture next = upperHalf(std::string("rec_") + name).picture;
            const bool still = pictureDifference(s.view, next) < 1;
            s.view = std::move(next);
            return still;
        })) << "the "
            << name << " view does not settle";
        s.from = std::max(kMargin, now() + kMargin);
        sleepUntil(recordAt + s.from + kStill);
        s.to = now() - kMargin;
        return s;
    };

    const Stretch spawn = standStill("spawn");  // the console slides away first
    // Back to the wall, 128 units behind the spawn: s held until the view stops there.
    const auto [moved, atWall] = holdUntilTheViewStops(*velto_, "s", spawn.view, "rec_back");
    ASSERT_TRUE(moved && atWall) << "holding s did not walk the view back to the wall";
    const Stretch wall = standStill("wall");
    velto_->moveMouse(300, 0);
    const Stretch turned = standStill("turned");
    openConsole();
    velto_->type("stop");
    const std::vector<Stretch> stretches = {spawn, wall, turned};

    // Each view differs from the others; a replay shot must be far closer to its own.
    double apart = 255;
    for (std::size_t i = 0; i < stretches.size(); ++i)
        for (std::size_t j = i + 1; j < stretches.size(); ++j)
            apart = std::min(apart, pictureDifference(stretches[i].view, stretches[j].view));
    ASSERT_GT(apart, 3.0) << "the recorded input did not change the view";
    ASSERT_TRUE(waitFor([&] { return readFile(folder_.dir() / "run1.vdm").find("\n-1") != std::string::npos; }))
        << "\"stop\" did not end run1.vdm";

    // The replay. "y" by its physical key (X keycode 29): the game reads key positions, and on
    // the German layout the keysym y sits where the game reads z.
    velto_->press({"p", "l", "a", "29", "space", "r", "u", "n", "1", "Return"});
    ASSERT_TRUE(waitForClickScreen()) << "no click screen for the replay; log:\n" << folder_.log();
    double replayFrom = 0, replayTo = 0;
    ASSERT_TRUE(clickIntoMap(2, replayFrom, replayTo)) << "the replay did not load map1; log:\n" << folder_.log();
    // Shots to the end of the last stretch.
    std::vector<TimedShot> replay;
    while (velto_->running() && secondsSince(start_) - replayTo < turned.to)
        replay.push_back(upperHalf("replay_" + std::to_string(replay.size())));

    std::ostringstream seen;
    for (const Stretch& s : stretches) {
        const double tolerance = apart / 3;
        int checked = 0;
        for (std::size_t i = 0; i < replay.size(); ++i) {
            // The demo time of the shot's frame, at the earliest and at the latest.
            const double earliest = replay[i].begin - replayTo, latest = replay[i].end - replayFrom;
            if (earliest < s.from || latest > s.to) continue;
            ++checked;
            const double d = pictureDifference(replay[i].picture, s.view);
            seen << s.name << ": shot " << i << " at " << earliest << " to " << latest << " s differs by " << d << "\n";
            EXPECT_LT(d, tolerance) << "the replay's shot " << i << " does not show the recorded " << s.name << " view";
        }
        EXPECT_GE(checked, 1) << "no replay shot inside the " << s.name << " stretch (" << s.from << " to " << s.to
                              << " s); shots:\n"
                              << seen.str();
    }
    if (HasFailure())
        std::cout << "views apart by " << apart << "; the replay's clock start is known to " << replayTo - replayFrom
                  << " s; " << replay.size() << " shots:\n"
                  << seen.str();

    // The replay's end unloaded the map and opened the console, which still shows the command
    // and its answer. OCR reads the 1 of "run1" as 1 or l.
    auto ones = [](std::vector<std::string> text) {
        // OCR reads the console face's narrow "1" as "l" or "d" at times.
        for (std::string& line : text)
            for (char& c : line)
                if (c == 'l' || c == 'd') c = '1';
        return text;
    };
    std::vector<std::string> console;
    waitForShot(*velto_, [&](const std::string& shot) {
        console = ones(velto_->read(shot));
        return static_cast<bool>(showsLines(console, ones({"#playrun1", "playingrun1"})));
    });
    EXPECT_TRUE(showsLines(console, ones({"#playrun1", "playingrun1"})));
    ASSERT_EQ(velto_->quit(), 0);
    const std::string log = folder_.log();
    const std::size_t first = log.find("map1 loaded\n");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("map1 loaded\n", first + 1), std::string::npos) << "the replay did not load map1\n" << log;
    const std::string demo = readFile(folder_.dir() / "run1.vdm");
    EXPECT_EQ(demo.rfind("veltodemo 5\nmap1\n", 0), 0u);
    EXPECT_EQ(demo.substr(demo.size() - 3), "\n-1");
}

// A demo whose second record comes 12 s after the first holds the frame for that long. The
// console key and three lines typed meanwhile all arrive after the wait: the lines set their
// variables, which "user.cfg" carries at exit.
TEST_F(DemoE2ETest, LinesTypedDuringAStandstillReachTheConsole) {
    constexpr double kStandstill = 12;
    writeFile(folder_.dir() / "still.vdm", "veltodemo 5\nmap1\n0\n0\n120000\n0\n-1");
    openConsole();
    velto_->press({"p", "l", "a", "29", "space", "s", "t", "i", "l", "l", "Return"});  // "play still"
    ASSERT_TRUE(waitForClickScreen()) << "no click screen for the demo; log:\n" << folder_.log();
    double loadedFrom = 0, loadedTo = 0;
    ASSERT_TRUE(clickIntoMap(1, loadedFrom, loadedTo)) << "the demo did not load map1; log:\n" << folder_.log();

    velto_->press({"odiaeresis"});
    const char* const lines[] = {"doorone 1", "doortwo 2", "doorthree 3"};
    for (const char* line : lines) velto_->type(line);
    // Typing that ran past the standstill would prove nothing about the wait.
    ASSERT_LT(secondsSince(start_) - loadedFrom, kStandstill - 1) << "the typing outlasted the standstill";

    // The end marker unloads the map: no map drawn below the console.
    EXPECT_TRUE(waitFor(
        [&] {
            return Velto::brightness(velto_->shot("lower.png", 0, velto_->height() / 2, velto_->width(),
                                                  velto_->height() / 2)) < 0.05;
        },
        60s))
        << "the demo did not end";
    ASSERT_EQ(velto_->quit(), 0);
    const std::string config = folder_.config();
    for (const char* line : lines) {
        const std::string name(line, std::string(line).find(' '));
        EXPECT_NE(config.find(name), std::string::npos) << name << " never arrived; user.cfg:\n" << config;
    }
}

}  // namespace
