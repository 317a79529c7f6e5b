// Memory over many loads in the real program: velto runs in a copy of the run folder on TigerVNC
// with a German layout; map loads are typed in the console or run by keys bound there, the click
// screens are answered with real clicks, the resident size is read from /proc and the engine's
// count of live objects from the log after the program ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Picture.h"
#include "tests/support/RunFolder.h"
#include "tests/support/Velto.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const kOpenArena = "/usr/share/games/openarena/baseoa";

constexpr long kMB = 1024;  // in kB, as /proc reports

// Resident size of a process in kB; 0 when it cannot be read.
long residentKb(pid_t pid) {
    for (const std::string& line : lines(readFile("/proc/" + std::to_string(pid) + "/status")))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The engine's "Instance stats: N objects allocated, M still alive" at exit: M, or -1.
long liveAtExit(const std::string& log) {
    const std::size_t at = log.rfind("Instance stats: ");
    long allocated = 0, alive = -1;
    if (at == std::string::npos ||
        std::sscanf(log.c_str() + at, "Instance stats: %ld objects allocated, %ld still alive", &allocated, &alive) !=
            2)
        return -1;
    return alive;
}

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(missingForEndToEnd(), ""); }
    void TearDown() override {
        if (velto_ && velto_->running()) {
            EXPECT_EQ(velto_->quit(), 0);
        }
    }

    // Starts without menus (which would pause the game) and the cursor in a corner, runs the
    // given console lines and "paused 0", and closes the console.
    void start(const std::vector<std::string>& consoleLines = {}) { startWithoutMenus(folder_, velto_, consoleLines); }
    void openConsole() { ASSERT_TRUE(::openConsole(*velto_)) << "the console did not open"; }

    // Completed map loads so far.
    std::size_t loads() const { return mapLoads(folder_.log()); }
    // Clicks until the log counts one more load than before (a map without a level shot loads
    // without a click screen; the clicks then only fire at nothing). The click screen reads the
    // button as often as it can, a short press each time will do.
    void awaitLoad(std::size_t before, const std::string& what) {
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (loads() <= before && velto_->running() && std::chrono::steady_clock::now() < until) {
            velto_->click(0.15);
            std::this_thread::sleep_for(400ms);
        }
        ASSERT_GT(loads(), before) << what << " did not load; log:\n" << folder_.log();
    }
    void typeLoad(const std::string& line) {
        ASSERT_NO_FATAL_FAILURE(openConsole());
        const std::size_t before = loads();
        velto_->type(line);
        ASSERT_NO_FATAL_FAILURE(awaitLoad(before, line));
    }
    // Presses a key bound to "nextmap".
    void nextMap() {
        const std::size_t before = loads();
        velto_->press({"j"});
        ASSERT_NO_FATAL_FAILURE(awaitLoad(before, "nextmap"));
    }
    // Presses a key bound to "maprestart" and waits for the restart's log line.
    void restart() {
        const std::size_t before = occurrences(folder_.log(), " restarted\n");
        velto_->press({"k"});
        ASSERT_TRUE(waitFor([&] { return occurrences(folder_.log(), " restarted\n") > before; }, 30s))
            << "no restart; log:\n"
            << folder_.log();
    }
    // The resident size once the loaded map has been drawn (its textures are made at its first
    // frame): the click screen gone and a picture of many colours in its place.
    long settledKb() {
        EXPECT_TRUE(waitFor(
            [&] {
                return loadingScreenText(*velto_).find("click") == std::string::npos &&
                       loadPicture(velto_->windowShot("drawn.png")).colours() > 200;
            },
            60s))
            << "the map is not drawn";
        return residentKb(velto_->pid());
    }
    // Quits and gives the live engine objects at exit.
    long quitAndCountLive() {
        EXPECT_EQ(velto_->quit(), 0);
        return liveAtExit(folder_.log());
    }

    RunFolder folder_{VELTO_RUN_FOLDER};
    std::optional<Velto> velto_;
};

// 20 rounds of five restarts and the three maps of the cycle: what a load or a restart replaces
// is freed, and the renderer keeps no more textures than the loaded map needs. At exit as many
// engine objects are left as after a run without a load.
TEST_F(MemoryTest, RestartsAndTheMapCycleKeepTheResidentSizeFlat) {
    ASSERT_NO_FATAL_FAILURE(start());
    const long liveWithoutLoads = quitAndCountLive();
    ASSERT_GE(liveWithoutLoads, 0) << "no instance stats in the log:\n" << folder_.log();

    ASSERT_NO_FATAL_FAILURE(start({"bind k maprestart", "bind j nextmap"}));
    ASSERT_NO_FATAL_FAILURE(typeLoad("map map1"));
    const long firstLoad = settledKb();
    long firstRound = 0;
    constexpr int kRounds = 20, kRestarts = 5;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int i = 0; i < kRestarts; ++i) ASSERT_NO_FATAL_FAILURE(restart());
        for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(nextMap());
        if (round == 1) firstRound = settledKb();
    }
    const long last = settledKb();
    std::cout << "resident kB: after map1 " << firstLoad << ", after round 1 " << firstRound << ", after round "
              << kRounds << " " << last << "\n";
    EXPECT_LE(last - firstRound, 10 * kMB) << "grew from " << firstRound << " kB to " << last << " kB";
    EXPECT_EQ(quitAndCountLive(), liveWithoutLoads) << "live engine objects at exit";
    const std::string log = folder_.log();
    EXPECT_EQ(occurrences(log, "map1 restarted\n"), std::size_t(kRounds * kRestarts));
    EXPECT_EQ(occurrences(log, "zero152 loaded\n"), std::size_t(kRounds));
}

// Ten OpenArena maps with textures of their own, then map1 again: the renderer lets the other
// maps' textures go.
TEST_F(MemoryTest, TenMapsThenMap1EndNearMap1sFirstSize) {
    ASSERT_TRUE(fs::exists(fs::path(kOpenArena) / "pak1-maps.pk3"))
        << "the OpenArena maps are not installed in " << kOpenArena << " (scripts/setup installs them)";
    // The archives sit in the program's folder, where the program looks for them.
    for (const fs::directory_entry& e : fs::directory_iterator(kOpenArena))
        if (e.path().extension() == ".pk3") fs::create_symlink(e.path(), folder_.dir() / e.path().filename());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(typeLoad("map map1"));
    const long map1 = settledKb();
    // Names the console types as they are: no shifted characters, and no y or z, which the
    // German layout swaps.
    const std::vector<std::string> maps = {"aggressor", "delta", "dm4ish",   "fan",      "dm6ish",
                                           "islanddm",  "kaos",  "slimefac", "q3dm6ish", "oacmpdm1"};
    long largest = 0;
    for (const std::string& name : maps) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(typeLoad("map " + name));
        largest = std::max(largest, settledKb());
    }
    ASSERT_NO_FATAL_FAILURE(typeLoad("map map1"));
    const long again = settledKb();
    std::cout << "resident kB: map1 " << map1 << ", largest after an OpenArena map " << largest << ", map1 again "
              << again << "\n";
    EXPECT_LE(again - map1, map1 * 15 / 100)
        << "map1 took " << map1 << " kB first and " << again << " kB after ten maps";
    ASSERT_EQ(velto_->quit(), 0);
    const std::string log = folder_.log();
    for (const std::string& name : maps) EXPECT_NE(log.find(name + " loaded\n"), std::string::npos) << name;
}

}  // namespace
