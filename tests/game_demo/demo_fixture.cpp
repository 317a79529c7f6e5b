/*
 * Each demo test runs in a fresh temporary folder named by the process id, with the "record",
 * "play" and "stop" commands registered and a "map" command that loads only "room". The room's BSP
 * is compiled once from map text and reused by every test in the process. SetUp changes into the
 * folder before any test writes a relative demo file; TearDown ends any demo, unloads the map and
 * returns to the previous folder before deleting the new one. The console is read back line by
 * line, without its empty lines.
 */
#include "demo_fixture.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "shell/cmd.h"
#include "shell/console.h"
#include "shell/console_internal.h"
#include "tests/support/MapText.h"
#include "tools/mapc/mapc.h"
#include "vok/scene/Q3BSP.h"

namespace demotest {

namespace {

// Compiled on the first call and kept in a function-local static, so every test shares the same
// bytes; SetUp asserts they are non-empty before a test relies on them.
const std::vector<std::uint8_t>& roomBsp() {
    static const std::vector<std::uint8_t> bytes = [] {
        using namespace maptext;
        const std::string text = "{\n\"classname\" \"worldspawn\"\n" + Room({-256, -256, 0}, {256, 256, 256}) + "}\n";
        return mapc::MAPC_Compile(text).bsp;
    }();
    return bytes;
}

// "map room" loads the room, any other name fails as a missing map file does.
void standInMap() {
    if (C_Argc() < 2) {
        C_Printf("Usage: map mapname\n");
        return;
    }
    const std::string name = C_Argv(1).STLstring();
    // Stopping first means a running recording or playback ends before its map goes; the play
    // tests rely on "map" during playback leaving the demo idle with its file closed.
    G_CmdStop();
    G_UnloadMap();
    currentMapName.clear();
    // Any other name leaves no map and an empty currentMapName, giving the "could not be found"
    // line the play tests expect.
    if (name != "room") {
        C_Printf("%s.bsp could not be found\n", name.c_str());
        return;
    }
    const std::vector<std::uint8_t>& bytes = roomBsp();
    worldBsp = new vok::scene::Q3BSP(bytes.data(), bytes.size(), "maps/room.bsp", nullptr, nullptr, 1.0f);
    currentMapName = name;
    // With kMapEntities 4 and kEmptySlot 1, slots 0, 2 and 3 get plain entities numbered by slot
    // and slot 1 stays null, the slot the reader tests expect to be skipped.
    for (int i = 0; i < kMapEntities; ++i) {
        if (i == kEmptySlot) continue;
        worldEntities[i] = new Entity(EntityServices());
        worldEntities[i]->setNumber(i);
    }
    numWorldEntities = kMapEntities;
    playerEntity = worldEntities[kPlayerSlot];
    demoState = DEMO_IDLE;
}

}  // namespace

void DemoTest::SetUp() {
    ASSERT_FALSE(roomBsp().empty());
    previousDir = std::filesystem::current_path();
    // Removing the folder first clears anything a previous process with the same id left behind.
    dir = std::filesystem::temp_directory_path() / ("velto_demo_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    // Open, so that the unloads here print no prompt of their own.
    C_ResetConsoleText();
    if (!C_IsConsoleOpen()) C_ExecuteLine("toggle_console");
    // The second reset drops any text that opening the console printed, so console() starts empty.
    C_ResetConsoleText();
    C_AddCommand("record", G_CmdRecord);
    C_AddCommand("play", G_CmdPlay);
    C_AddCommand("stop", G_CmdStop);
    C_AddCommand("map", standInMap);
    // A test may replace demoWaitInterrupt; every test starts, and ends, with the real wait check.
    demoWaitInterrupt = G_DemoWaitInterrupted;
}

void DemoTest::TearDown() {
    G_CmdStop();
    G_UnloadMap();
    G_ClearFrameLists();
    demoWaitInterrupt = G_DemoWaitInterrupted;
    // The demo file is closed by G_CmdStop above before the folder holding it is removed.
    std::filesystem::current_path(previousDir);
    std::filesystem::remove_all(dir);
}

std::string DemoTest::console() {
    std::string text;
    // With lines "a", "", "b" the result is "a\nb\n".
    for (int i = 0; i < kConsoleLines; ++i) {
        const std::string line = C_ConsoleLine(i);
        if (!line.empty()) text += line + "\n";
    }
    return text;
}

void DemoTest::clearConsole() { C_ResetConsoleText(); }

void DemoTest::writeFile(const std::string& name, const std::string& text) {
    // Binary mode writes the text byte for byte, with no newline conversion.
    std::ofstream out(name, std::ios::binary);
    out << text;
}

std::string DemoTest::readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void DemoTest::setState(Entity* e, float x, float y, float z, float pitch, float yaw, float roll) {
    e->origin() = vok::math::Vector3f(x, y, z);
    e->angles() = vok::math::Vector3f(pitch, yaw, roll);
}

}  // namespace demotest
