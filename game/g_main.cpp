// The game flow: start-up, the map load and unload, the restart, the map cycle, the loading
// screens and the render-setting commands.
#include <memory>

#include "game/g_demo.h"
#include "game/g_local.h"
#include "game/physics.h"
#include "shell/cmd.h"
#include "shell/console.h"
#include "shell/shell.h"
#include "shell/sound.h"
#include "ui/ui.h"
#include "vok/base/Float4.h"
#include "vok/base/Localfile.h"
#include "vok/base/Log.h"
#include "vok/math/FloatRectangle.h"
#include "vok/scene/Camera.h"
#include "vok/scene/DOT3Renderer.h"
#include "vok/scene/Q3BSP.h"
#include "vok/scene/Q3Shaderlist.h"
#include "vok/video/Draw2DCache.h"
#include "vok/video/Texture2D.h"
#include "vok/video/Videodevice.h"

using vok::base::String;
using vok::base::logstream;

// Owned here and deleted on unload and shutdown. loadMapFile sets it even when the file is
// missing, so after a failed load it points at an invalid map until the next unload.
vok::scene::Q3BSP* worldBsp = nullptr;
// Cleared before every load and set only once the map file has loaded. It feeds nextmap, the
// restart's loading screen and the music path.
std::string currentMapName;
// Nulled wherever the entities are freed by unload or shutdown, and set again by spawnPlayer on
// each load and restart.
Entity* playerEntity = nullptr;
vok::scene::Simplespace* currentSky = nullptr;
bool restartPending = false;
// Cycles 1, 2, 4 and back to 1, one step per vertexstorage command.
int vertexStorageMode = 1;
// Toggled between 1 and 0; G_ApplySamplerFilters turns it into a sampler filter value.
int texQuality = 1;
bool mipmapsEnabled = true;
// The order the nextmap command walks, wrapping from the last map to the first.
const std::string mapCycle[3] = {"map1", "velto0104s", "zero152"};
vok::audio::Audioserver* gameAudioServer = nullptr;
vok::video::Draw2DCache* gameDraw2D = nullptr;
// Bumped by every unload, every finished load and every restart. A successful map command raises
// it twice: once in G_UnloadMap and once at its end.
unsigned mapGeneration = 0;

namespace {

// The six face suffixes of g_mesh.cpp are appended to this base name.
const char* const kSkyBase = "varuredir/env/mars/mars";

// The shader list of the last load; it lives until the next one.
std::unique_ptr<vok::scene::Q3Shaderlist> shaderList;

struct GameCommand {
    const char* name;
    CommandHandler handler;
};

// G_Init registers these with the console in this order.
const GameCommand kGameCommands[] = {
    {"mainmenu", G_CmdMainMenu},
    {"nextmap", G_CmdNextMap},
    {"quit", G_CmdQuit},
    {"map", G_CmdMap},
    {"maprestart", G_CmdMapRestart},
    {"record", G_CmdRecord},
    {"play", G_CmdPlay},
    {"stop", G_CmdStop},
    {"vertexstorage", G_CmdVertexStorage},
    {"mipmaps", G_CmdMipmaps},
    {"texquality", G_CmdTexQuality},
    {"wireframe", G_CmdWireframe},
    {"transparency", G_CmdTransparency},
    {"viewfrustumculling", G_CmdViewFrustumCulling},
};

// ---- steps of the map load

bool loadMapFile(const String& name) {
    // The map object is allocated before its validity is known, so a failed load leaves it in
    // worldBsp.
    worldBsp = new vok::scene::Q3BSP("maps/" + name + ".bsp", renderer, nullptr, 1.0f);
    if (worldBsp->isValid()) return true;
    C_Printf("%s.bsp could not be found\n", name.cstr());
    logstream() << name << ".bsp could not be found\n";
    return false;
}

void loadEntities(EntityServices& services) { G_LoadEntities(worldBsp->entities(), &services); }

void scanShaders() {
    // Assigning the new list deletes the previous load's list.
    shaderList = std::make_unique<vok::scene::Q3Shaderlist>();
    shaderList->scanForShaders();
}

// Creates and spawns the player in the next slot; on failure the map is unloaded.
bool spawnPlayer(EntityServices& services) {
    playerEntity = G_LoadEntity("Player", &services);
    if (!playerEntity) {
        logstream() << "player entity can not be loaded\n";
        // The map is already unloaded here, so callers only need to return on false.
        G_UnloadMap();
        return false;
    }
    playerEntity->spawn();
    playerEntity->setViewNode(camera);
    return true;
}

void closeConsole() {
    // Toggles only when the console is open, so this always leaves it closed.
    if (C_IsConsoleOpen()) C_ExecuteLine("toggle_console");
}

void hideLevelTimer() {
    C_ExecuteLine("stoptimer");
    C_ExecuteLine("stoptimer");
}

// ---- the loading screen

vok::video::Texture2D* loadLevelShot(const String& mapName) {
    // Tries .jpg, then .tga, then the console background. The loop stops trying once one file has
    // opened.
    static const char* const kCandidates[] = {".jpg", ".tga"};
    vok::base::Localfile file;
    bool open = false;
    for (const char* ext : kCandidates)
        if (!open) open = file.open("levelshots/" + mapName + ext, "rb");
    if (!open) open = file.open("console/background2.png", "rb");
    if (!open || !videodevice) return nullptr;
    vok::video::Texture2D* texture = vok::video::load2DTex(*videodevice, "levelshots/" + mapName + ".tga", file,
                                                       vok::video::PIXELFORMAT_DEFAULT, 0, 0, 1, false);
    file.close();
    if (!texture) logstream() << "G_Intermission: " << "could not find " << mapName << ".tga" << "\n";
    return texture;
}

}  // namespace

// Fills the class table and the command table, then starts the physics world and empties the
// entity slots. The 2D cache is made only when a device is given and none exists yet.
void G_Init(vok::video::Videodevice* device, vok::audio::Audioserver* audioServer) {
    for (int i = 0; i < numEntityClassRows; ++i)
        G_RegisterEntityClass(entityClassRows[i].classKey, entityClassRows[i].factory);
    for (const GameCommand& command : kGameCommands) C_AddCommand(command.name, command.handler);
    PH_Init();
    // Only clears the slots; G_Init runs at start-up or after G_Shutdown has already deleted what
    // they held.
    for (Entity*& slot : worldEntities) slot = nullptr;
    numWorldEntities = 0;
    gameAudioServer = audioServer;
    if (device && !gameDraw2D) gameDraw2D = new vok::video::Draw2DCache(*device, 20);
}

void G_Shutdown() {
    // The test box bodies are destroyed while the physics world still exists; PH_Shutdown then
    // destroys the world.
    PH_UnloadWorld();
    PH_Shutdown();
    G_FreeEntities();
    delete worldBsp;
    worldBsp = nullptr;
    // The player was deleted with the other entities.
    playerEntity = nullptr;
    G_FreeEntityMeshes();
    delete gameDraw2D;
    gameDraw2D = nullptr;
    G_FreeSkybox();
    currentSky = nullptr;
    gameAudioServer = nullptr;
}

void G_CmdMap() {
    if (C_Argc() < 2) {
        C_Printf("Usage: map mapname\n");
        return;
    }
    const String name = C_Argv(1);
    // A demo that is recording or playing is stopped before the map it belongs to goes away.
    G_CmdStop();
    G_UnloadMap();
    // A load that fails from here on leaves the name empty, so nextmap then starts at mapCycle[0].
    currentMapName.clear();
    restartPending = false;
    // Draws the loading screen before the slow part of the load.
    G_Intermission(name, true);
    logstream() << "Loading " << name << "\n";
    if (!loadMapFile(name)) return;
    worldBsp->ambientColor(vok::base::Float4(0, 0, 0, 0));
    currentMapName = name.STLstring();
    // G_UnloadMap leaves the old static mesh and the brush bodies in the physics world. Destroying
    // every body first keeps two world meshes from coexisting once PH_LoadWorld builds the new
    // one.
    PH_DestroyAllBodies();
    PH_LoadWorld(worldBsp);
    EntityServices services(worldBsp, renderer, gameAudioServer);
    loadEntities(services);
    scanShaders();
    // spawnPlayer has already unloaded the map on failure.
    if (!spawnPlayer(services)) return;
    currentSky = G_LoadSkybox(kSkyBase, renderer);
    // With loading false, this screen waits for a click before the game continues.
    G_Intermission(name, false);
    closeConsole();
    HUD_Open();
    demoState = DEMO_IDLE;
    hideLevelTimer();
    S_SetMusic("varuredir/music/" + currentMapName + ".mp3");
    logstream() << name << " loaded\n";
    ++mapGeneration;
}

void G_UnloadMap() {
    // Runs before anything is freed, so the generation changes even when nothing was loaded.
    ++mapGeneration;
    G_FreeEntities();
    // PH_UnloadWorld takes the test box nodes out of the map, so it must run before the map is
    // deleted.
    PH_UnloadWorld();
    delete worldBsp;
    worldBsp = nullptr;
    playerEntity = nullptr;
    demoState = DEMO_IDLE;
    // The console is opened so that the player is left at a prompt with no map.
    if (!C_IsConsoleOpen()) C_ExecuteLine("toggle_console");
    C_SetCvarInt("fov", 90);
}

// Only the first numWorldEntities slots are deleted; the slots above that count are assumed empty.
void G_FreeEntities() {
    for (int i = 0; i < numWorldEntities; ++i) {
        delete worldEntities[i];
        worldEntities[i] = nullptr;
    }
    numWorldEntities = 0;
    entityRemoveQueue.clear();
    // Nothing may reach a deleted entity through a binding or a list entry.
    modelEntityTable.clear();
    G_ClearFrameLists();
}

void G_Intermission(const String& mapName, bool loading) {
    // Without a texture nothing is drawn, and on the continue screen there is no wait for a click
    // either.
    vok::video::Texture2D* texture = loadLevelShot(mapName);
    if (!texture) return;
    videodevice->beginScene();
    // Opaque over whatever the frame drew before: menus leave additive blending on.
    videodevice->lighting(false);
    videodevice->depthTest(false);
    videodevice->blendFunc(vok::video::BLEND_ONE, vok::video::BLEND_ZERO);
    videodevice->blending(false);
    if (gameDraw2D) {
        const vok::math::FloatRectangle whole(0, 0, 1, 1);
        gameDraw2D->begin();
        gameDraw2D->addImage(*texture, &whole, whole, vok::video::ADDIMAGE_FRACTIONS);
        gameDraw2D->end();
    }
    if (loading) C_DrawText("Loading", vok::math::FloatRectangle(0.43f, 0.02f, 0, 0.05f), 0);
    else C_DrawText("Click to continue...", vok::math::FloatRectangle(0.3f, 0.02f, 0, 0.05f), 0);
    videodevice->endScene();
    videodevice->present();
    // Blocks until a click only on the "Click to continue" screen; the texture is deleted
    // afterwards in both cases.
    if (!loading) waitForClick();
    delete texture;
}

void G_RestartMap() {
    G_Intermission(currentMapName, true);
    // The brush bodies hold pointers to their entities, so they are destroyed before the entities
    // are. The map's static mesh and the test boxes stay.
    PH_DestroyEntityBodies();
    G_FreeEntities();
    ++mapGeneration;
    EntityServices services(worldBsp, renderer, gameAudioServer);
    loadEntities(services);
    restartPending = false;
    if (!spawnPlayer(services)) return;
    playerEntity->think();
    hideLevelTimer();
    // Drops any removal queued while the entities were being loaded and spawned.
    entityRemoveQueue.clear();
    C_SetCvarInt("fov", 90);
    logstream() << currentMapName << " restarted\n";
}

void G_CmdMainMenu() {
    G_CmdStop();
    G_UnloadMap();
    UI_OpenMenu("asmenu", true);
}

// A name that is not in the cycle, including the empty one, leads to index 0. For example,
// "zero152" is index 2, which wraps to 0, so "map map1" is run.
void G_CmdNextMap() {
    int next = 0;
    for (int i = 0; i < 3; ++i) {
        if (mapCycle[i] == currentMapName) {
            next = i + 1 < 3 ? i + 1 : 0;
            break;
        }
    }
    // Goes through the console, so it takes the same path as a typed map command.
    C_ExecuteLine("map " + mapCycle[next]);
}

void G_CmdQuit() { quitRequested = true; }

// Only sets the flag; nothing restarts here.
void G_CmdMapRestart() { restartPending = true; }

void G_CmdVertexStorage() {
    vertexStorageMode = vertexStorageMode == 1 ? 2 : vertexStorageMode == 2 ? 4 : 1;
    if (videodevice) videodevice->vertexStorage(1, vertexStorageMode);
    // Existing light geometry is rebuilt so that it follows the new storage mode.
    if (worldBsp) worldBsp->updateLightGeometry();
}

void G_ApplySamplerFilters() {
    if (!videodevice) return;
    // A texQuality of 1 gives filter value 2, and 0 gives 1. Each of the two sampler stages gets
    // parameters 0, 2 and 1 set.
    const int filter = texQuality == 1 ? 2 : 1;
    const int mip = mipmapsEnabled ? 1 : 0;
    for (int stage = 0; stage < 2; ++stage) {
        videodevice->samplerStageParameter(stage, 0, filter);
        videodevice->samplerStageParameter(stage, 2, mip);
        videodevice->samplerStageParameter(stage, 1, filter);
    }
}

void G_CmdMipmaps() {
    mipmapsEnabled = !mipmapsEnabled;
    G_ApplySamplerFilters();
}

void G_CmdTexQuality() {
    texQuality = 1 - texQuality;
    G_ApplySamplerFilters();
}

void G_CmdWireframe() {
    if (renderer) renderer->drawWireframe(!renderer->drawsWireframe());
}

void G_CmdTransparency() {
    if (renderer) renderer->useTransparency(!renderer->usesTransparency());
}

void G_CmdViewFrustumCulling() {
    if (worldBsp) worldBsp->useFrustumCulling(!worldBsp->usesFrustumCulling());
}
