// Plays any bytes as a demo on a loaded room map: the header checks, then demo steps until the
// playback ends. The pace-keeping wait is cut short, so a far record time costs nothing. After
// every step the entity table must still hold exactly the map's entities.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "game/Entity.h"
#include "game/g_demo.h"
#include "game/g_local.h"
#include "shell/cmd.h"
#include "shell/console.h"
#include "shell/console_internal.h"
#include "tools/mapc/mapc.h"
#include "vok/scene/Q3BSP.h"
#include "tests/support/MapText.h"

namespace {

constexpr int kMapEntities = 4;
constexpr int kEmptySlot = 1;
Entity* mapEntities[kMapEntities];

std::vector<std::uint8_t> roomBsp;

// "map room" loads the room with plain entities in slots 0, 2 and 3; other names fail.
void standInMap() {
    const std::string name = C_Argc() >= 2 ? C_Argv(1).STLstring() : std::string();
    G_CmdStop();
    G_UnloadMap();
    currentMapName.clear();
    if (name != "room") return;
    worldBsp = new vok::scene::Q3BSP(roomBsp.data(), roomBsp.size(), "maps/room.bsp", nullptr, nullptr, 1.0f);
    currentMapName = name;
    for (int i = 0; i < kMapEntities; ++i) {
        mapEntities[i] = nullptr;
        if (i == kEmptySlot) continue;
        worldEntities[i] = mapEntities[i] = new Entity(EntityServices());
        worldEntities[i]->setNumber(i);
    }
    numWorldEntities = kMapEntities;
    playerEntity = worldEntities[kMapEntities - 1];
    demoState = DEMO_IDLE;
}

bool noWait(double) { return true; }

void checkTable() {
    if (demoState != DEMO_PLAYING) return;
    if (numWorldEntities != kMapEntities) std::abort();
    for (int i = 0; i < MAX_WORLD_ENTITIES; ++i)
        if (worldEntities[i] != (i < kMapEntities ? mapEntities[i] : nullptr)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string text = "{\n\"classname\" \"worldspawn\"\n" + maptext::Box({-272, -272, -16}, {272, 272, 0}) +
                             maptext::Box({-272, -272, 256}, {272, 272, 272}) + maptext::Box({-272, -272, 0}, {-256, 272, 256}) +
                             maptext::Box({256, -272, 0}, {272, 272, 256}) + maptext::Box({-256, -272, 0}, {256, -256, 256}) +
                             maptext::Box({-256, 256, 0}, {256, 272, 256}) + "}\n";
    roomBsp = mapc::MAPC_Compile(text).bsp;
    if (roomBsp.empty()) std::abort();
    C_ResetConsoleText();
    C_AddCommand("map", standInMap);
    C_AddCommand("play", G_CmdPlay);
    demoWaitInterrupt = noWait;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out("fuzz_input.vdm", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    C_ExecuteLine("play fuzz_input");
    // Every step reads at least one token, so the playback ends within size + 1 steps.
    for (std::size_t step = 0; demoState == DEMO_PLAYING; ++step) {
        if (step > size + 1) std::abort();
        checkTable();
        G_DemoStep();
    }
    if (demoInFile.is_open()) std::abort();
    G_UnloadMap();
    return 0;
}
