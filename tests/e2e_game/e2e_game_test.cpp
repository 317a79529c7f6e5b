// Map loads in the real program: velto runs in a copy of the run folder on TigerVNC with a German
// layout, the console opens with the key that prints ö, lines are typed with xdotool, the click
// screen is read by OCR and answered with a real click, and what is drawn is read from
// screenshots; the log is read after the program ends.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/Picture.h"
#include "tests/support/RunFolder.h"
#include "tests/support/Velto.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const kOpenArena = "/usr/share/games/openarena/baseoa";

// Over a drawn map the console's brightness tells nothing: it is closed when none of its lines
// (read as the console draws them) shows the given text, within a few seconds.
bool consoleClosedOverMap(Velto& velto, const std::string& shownWhileOpen) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    do {
        bool seen = false;
        for (const std::string& line : velto.read(velto.consoleShot()))
            if (line.find(shownWhileOpen) != std::string::npos) seen = true;
        if (!seen) return true;
        std::this_thread::sleep_for(300ms);
    } while (velto.running() && std::chrono::steady_clock::now() < until);
    return false;
}

class GameTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(missingForEndToEnd(), ""); }
    // Starts without menus, with the cursor in a corner, and lets the game run: without its menu
    // file the program still opens the main menu, which pauses the game.
    void start() { startWithoutMenus(folder_, velto_); }
    void TearDown() override {
        if (velto_ && velto_->running()) {
            EXPECT_EQ(velto_->quit(), 0);
        }
    }

    void openConsole() { ASSERT_TRUE(::openConsole(*velto_)) << "the console did not open"; }

    // Completed map loads so far.
    std::size_t loads() const { return mapLoads(folder_.log()); }

    // Waits for the click screen, read by OCR, and holds the left button until the load ends;
    // a map without a level shot has none, and its load ends by itself. False when the expected
    // screen never showed or the load did not end. loadsBefore: loads() before the command was
    // typed.
    bool clickThrough(std::size_t loadsBefore, bool clickScreen, std::chrono::seconds timeout = 90s) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (velto_->running() && std::chrono::steady_clock::now() < until) {
            if (loads() > loadsBefore) return !clickScreen;
            if (clickScreen && loadingScreenText(*velto_).find("click") != std::string::npos)
                return velto_->holdButton(
                    1, [&] { return loads() > loadsBefore; }, 60s);
            std::this_thread::sleep_for(300ms);
        }
        return false;
    }

    // Loads a map through the console and, when the map has a level shot, the click screen.
    void loadMap(const std::string& line, bool clickScreen = true) {
        ASSERT_NO_FATAL_FAILURE(openConsole());
        const std::size_t loadsBefore = loads();
        velto_->type(line);
        if (!clickThrough(loadsBefore, clickScreen)) {
            velto_->quit();
            FAIL() << (clickScreen ? "no click screen" : "no load") << " after \"" << line << "\"; log:\n"
                   << folder_.log();
        }
    }

    // The map drawn: a picture lit (a mean of the channels above minBrightness) and of many
    // colours comes within a minute.
    void expectMapDrawn(const std::string& name, double minBrightness = 20.0) {
        Picture picture;
        const bool drawn = waitFor(
            [&] {
                picture = loadPicture(velto_->windowShot(name + ".png"));
                return picture.colours() > 200u && picture.brightness() > minBrightness;
            },
            60s);
        EXPECT_TRUE(drawn) << name << ": " << picture.colours() << " colours, brightness " << picture.brightness();
    }

    RunFolder folder_{VELTO_RUN_FOLDER};
    std::optional<Velto> velto_;
};

TEST_F(GameTest, MapTypedInTheConsoleLoadsAfterTheClickAndIsDrawnFromTheEye) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(loadMap("map map1"));
    EXPECT_TRUE(consoleClosedOverMap(*velto_, "mapmap1")) << "the console stays open after the load";
    ASSERT_NO_FATAL_FAILURE(expectMapDrawn("map1"));
    ASSERT_EQ(velto_->quit(), 0);
    const std::string log = folder_.log();
    EXPECT_NE(log.find("Loading map1\n"), std::string::npos);
    EXPECT_NE(log.find("map1 loaded\n"), std::string::npos) << log;
}

TEST_F(GameTest, NextMapThreeTimesWalksTheCycleBackToMap1) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(loadMap("map map1"));
    for (const char* name : {"velto0104s", "zero152", "map1"}) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(loadMap("nextmap"));
        ASSERT_NO_FATAL_FAILURE(expectMapDrawn(std::string("cycle_") + name));
    }
    ASSERT_EQ(velto_->quit(), 0);
    const std::string log = folder_.log();
    const std::size_t a = log.find("velto0104s loaded\n");
    const std::size_t b = log.find("zero152 loaded\n", a);
    const std::size_t c = log.find("map1 loaded\n", b);
    EXPECT_NE(a, std::string::npos) << log;
    EXPECT_NE(b, std::string::npos) << log;
    EXPECT_NE(c, std::string::npos) << log;
}

TEST_F(GameTest, MissingMapIsReportedAndTheConsoleStaysOpen) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(openConsole());
    velto_->type("map nosuchmap");
    EXPECT_TRUE(showsLinesSoon(*velto_, {"#mapnosuchmap", "nosuchmap.bspcouldnotbefound"}));
    EXPECT_TRUE(staysShown(*velto_));
    ASSERT_EQ(velto_->quit(), 0);
    EXPECT_NE(folder_.log().find("nosuchmap.bsp could not be found\n"), std::string::npos);
}

TEST_F(GameTest, MapRestartRestartsWithoutTheClickScreen) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(loadMap("map map1"));
    ASSERT_NO_FATAL_FAILURE(openConsole());
    velto_->type("fov 60");
    velto_->type("maprestart");
    // The restart sets the field of view back to 90 and the program goes on taking input.
    velto_->type("fov");
    EXPECT_TRUE(showsLinesSoon(*velto_, {"#fov", "fovis90"}));
    EXPECT_EQ(loadingScreenText(*velto_).find("click"), std::string::npos);
    velto_->type("tc");
    ASSERT_TRUE(consoleClosedOverMap(*velto_, "fovis90"));
    ASSERT_NO_FATAL_FAILURE(expectMapDrawn("restarted"));
    ASSERT_EQ(velto_->quit(), 0);
    EXPECT_EQ(folder_.log().find("map1 loaded\n"), folder_.log().rfind("map1 loaded\n")) << "the restart loaded again";
}

// The click screen waits for the left button, but Escape still ends the program.
TEST_F(GameTest, EscapeOnTheClickScreenEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(openConsole());
    velto_->type("map map1");
    ASSERT_TRUE(waitFor([&] { return loadingScreenText(*velto_).find("click") != std::string::npos; }, 60s))
        << "no click screen; log:\n"
        << folder_.log();
    EXPECT_EQ(velto_->quit(), 0);
    EXPECT_FALSE(velto_->running()) << "the click screen holds the program";
}

// A map no one here wrote, with the OpenArena archives on the search path: it has no level shot
// under its new name, so the load runs through without a click screen.
TEST_F(GameTest, OpenArenaMapLoadsWithItsUnknownClassesOnlyWarning) {
    ASSERT_TRUE(fs::exists(fs::path(kOpenArena) / "pak1-maps.pk3"))
        << "the OpenArena maps are not installed in " << kOpenArena << " (scripts/setup installs them)";
    // The archives sit in the program's folder, where the program looks for them.
    for (const fs::directory_entry& e : fs::directory_iterator(kOpenArena))
        if (e.path().extension() == ".pk3") fs::create_symlink(e.path(), folder_.dir() / e.path().filename());
    // The console types no shifted characters, so the map is taken out of its archive under a
    // name without the underscore; its textures still come from the archives.
    fs::create_directories(folder_.dir() / "maps");
    shell("python3 -c \"import zipfile,sys; sys.stdout.buffer.write(zipfile.ZipFile('" +
          (fs::path(kOpenArena) / "pak1-maps.pk3").string() + "').read('maps/oa_dm1.bsp'))\" > " +
          (folder_.dir() / "maps" / "oadm1.bsp").string());
    ASSERT_GT(fs::file_size(folder_.dir() / "maps" / "oadm1.bsp"), 1000u);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(loadMap("map oadm1", false));
    EXPECT_TRUE(consoleClosedOverMap(*velto_, "mapoadm1")) << "the console stays open after the load";
    // Drawn from the player's eye at a spawn point, looking the spawn point's way: start() turned
    // the view by (2000, 2000) pointer pixels, a tenth of a hundredth of a radian each, and the
    // pitch stops at 135 either way. Looking along a corridor, inside the map, lit and of many
    // colours; this map's lightmaps are darker than this game's own maps.
    const Picture before = settledView(*velto_, "oa_dm1_before");
    velto_->moveMouse(0, 2000);
    velto_->moveMouse(-2000, -1350);
    EXPECT_TRUE(waitFor([&] { return pictureDifference(before, velto_->windowPicture("oa_dm1_turned.png")) > 1.0; }))
        << "the view did not turn";
    ASSERT_NO_FATAL_FAILURE(expectMapDrawn("oa_dm1", 15.0));
    ASSERT_EQ(velto_->quit(), 0);
    const std::string log = folder_.log();
    EXPECT_NE(log.find("Loading oadm1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("oadm1 loaded\n"), std::string::npos) << log;
    // Its weapons, items and doors are classes this game does not have: each only warns.
    for (const char* unknown : {"weapon_shotgun", "item_health", "func_door", "info_player_intermission"})
        EXPECT_NE(log.find(std::string("G_LoadEntity: WARNING: entity ") + unknown + " can not be loaded\n"),
                  std::string::npos)
            << unknown;
    EXPECT_EQ(log.find("G_LoadEntities: ERROR"), std::string::npos);
    EXPECT_EQ(log.find("player entity can not be loaded"), std::string::npos);
}

}  // namespace
