// Shared pieces of the game-world tests: a log capture, a test-only player class, and a world
// with the recording video device, the real console and renderer, and small mapc maps in a
// private working folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "RecordingVideodevice.h"
#include "game/g_local.h"
#include "shell/app.h"
#include "shell/cmd.h"
#include "shell/console.h"
#include "shell/console_internal.h"
#include "tools/mapc/mapc.h"
#include "vok/base/Log.h"
#include "vok/base/Streamable.h"
#include "vok/scene/Camera.h"
#include "vok/scene/DOT3Renderer.h"
#include "vok/scene/Q3BSP.h"
#include "tests/support/GameSide.h"
#include "tests/support/MapText.h"

namespace gametest {

// Everything written to the log stream while it lives.
class LogCapture {
public:
    LogCapture() { vok::base::logstream(stream_); }
    ~LogCapture() { vok::base::resetLogstream(); }
    std::string text() const {
        const auto& d = stream_.data();
        return std::string(d.begin(), d.end());
    }
    bool has(const std::string& part) const { return text().find(part) != std::string::npos; }
    int count(const std::string& part) const {
        const std::string t = text();
        int n = 0;
        for (std::size_t at = t.find(part); at != std::string::npos; at = t.find(part, at + 1)) ++n;
        return n;
    }

private:
    vok::base::MemStreamable stream_;
};

// A player of the tests: stands at the newest info_player_deathmatch (a target_position here).
class TestPlayer : public Entity {
public:
    explicit TestPlayer(const EntityServices& s) : Entity(s) { classname_ = "player"; }
    void spawn() override {
        EntityList spots;
        services.findEntities(spots, "classname", "info_player_deathmatch");
        if (!spots.empty()) setOrigin(spots.front()->origin());
        ++spawns;
    }
    void think() override {
        Entity::think();
        ++thinks;
    }
    int spawns = 0;
    int thinks = 0;
};

inline Entity* createTestPlayer(EntityServices* s) { return new TestPlayer(*s); }
// A spawn point of the tests: a plain entity with the class name that the player looks for.
class SpawnSpot : public Entity {
public:
    explicit SpawnSpot(const EntityServices& s) : Entity(s) { classname_ = "info_player_deathmatch"; }
};

inline Entity* createSpawnSpot(EntityServices* s) { return new SpawnSpot(*s); }

// Clears the entity table and the lists, and registers the game's classes, the test player and
// spawn spots.
inline void resetGame() {
    G_FreeEntities();
    G_ClearFrameLists();
    modelEntityTable.clear();
    entityClassTable.clear();
    for (int i = 0; i < numEntityClassRows; ++i)
        G_RegisterEntityClass(entityClassRows[i].classKey, entityClassRows[i].factory);
    G_RegisterEntityClass("Player", createTestPlayer);
    G_RegisterEntityClass("info_player_deathmatch", createSpawnSpot);
}

// .map text: a closed room from (-256,-256,0) to (256,256,256) with a spawn point at
// (10, 20, 30), followed by extra entity blocks.
inline std::string roomMap(const std::string& extraEntities = "") {
    std::string world = "{\n\"classname\" \"worldspawn\"\n";
    world += maptext::Box({-272, -272, -16}, {272, 272, 0}) + maptext::Box({-272, -272, 256}, {272, 272, 272});
    world += maptext::Box({-272, -272, 0}, {-256, 272, 256}) + maptext::Box({256, -272, 0}, {272, 272, 256});
    world += maptext::Box({-256, -272, 0}, {256, -256, 256}) + maptext::Box({-256, 256, 0}, {256, 272, 256});
    world += "}\n";
    world += "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"10 20 30\"\n}\n";
    return world + extraEntities;
}

// A brush entity block with one box brush.
inline std::string brushEntity(const std::string& classname, double x0, double y0, double z0, double x1, double y1,
                               double z1) {
    return "{\n\"classname\" \"" + classname + "\"\n" + maptext::Box({x0, y0, z0}, {x1, y1, z1}) + "}\n";
}

inline std::vector<std::uint8_t> compileMap(const std::string& text) {
    mapc::CompileResult r = mapc::MAPC_Compile(text);
    EXPECT_TRUE(r.ok) << r.error;
    return r.bsp;
}

// A private working folder with maps/, the real console and renderer on the recording device,
// and the shell's globals pointing at them. G_Init runs once per test.
class GameWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        oldDir = std::filesystem::current_path();
        dir = std::filesystem::temp_directory_path() /
              ("velto_game_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "maps");
        std::filesystem::current_path(dir);
        startGameSide(device);
        resetGame();
        currentMapName.clear();
        restartPending = false;
    }
    void TearDown() override {
        stopGameSide();
        std::filesystem::current_path(oldDir);
        std::filesystem::remove_all(dir);
    }

    void writeMap(const std::string& name, const std::string& text) {
        const std::vector<std::uint8_t> bsp = compileMap(text);
        std::ofstream(dir / "maps" / (name + ".bsp"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bsp.data()), static_cast<std::streamsize>(bsp.size()));
    }

    // Whether any console line holds the text.
    static bool consoleHas(const std::string& text) {
        for (int i = 0; i < kConsoleLines; ++i)
            if (std::string(C_ConsoleLine(i)).find(text) != std::string::npos) return true;
        return false;
    }

    RecordingVideodevice device;
    std::filesystem::path dir, oldDir;
};

}  // namespace gametest
