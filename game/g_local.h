// The game world's internals: the entity table and its lists, the loader, the game flow, the
// tick, the sky and mesh cache. Grouped by the file that defines them.
#pragma once

#include <list>
#include <map>
#include <string>
#include <vector>

#include "game/Entity.h"
#include "game/EntityServices.h"
#include "game/entity_string.h"
#include "game/game.h"
#include "vok/base/String.h"
#include "vok/base/Timer.h"
#include "vok/math/Vector3f.h"

namespace vok::scene { class Camera; class DOT3Renderer; class RenderableMeshNode; class Simplespace; }
namespace vok::video { class Draw2DCache; class Propertytable; class Texture2D; }

// ---- g_entities.cpp: the entity table, the class registry, the per-tick lists

constexpr int MAX_WORLD_ENTITIES = 1024;

using EntityFactory = Entity* (*)(EntityServices* services);

struct GameEvent {
    vok::base::String name;  // the event word and its arguments, separated by blanks
    int value = 0;           // brush model index for "touch_model", else 0
    Entity* receiver = nullptr;
    Entity* other = nullptr;
};

extern Entity* worldEntities[MAX_WORLD_ENTITIES];
extern int numWorldEntities;
extern std::map<std::string, EntityFactory> entityClassTable;
extern EntityList touchCheckList;               // newest first
extern std::list<GameEvent> gameEventQueue;     // posting order
extern EntityList entityRemoveQueue;            // queuing order

void G_RegisterEntityClass(const vok::base::String& classKey, EntityFactory factory);
// Creates and numbers one entity; null (with a log warning) for an unknown key or a full table.
Entity* G_LoadEntity(const vok::base::String& classKey, EntityServices* services);
// Puts every entity whose key reads value at the front of out: the front is the highest slot.
void G_FindEntities(EntityList& out, const vok::base::String& key, const vok::base::String& value);
void G_ListOtherEntities(EntityList& out, Entity* entity);
void G_AddTouchCheck(Entity* entity);
// Queues an event; one equal to the last queued (name, value, receiver) is dropped.
void G_PostEvent(Entity* receiver, const vok::base::String& name, int value, Entity* other);
void G_DropRepeatedEvents();
// Queues the entity for deletion at the start of the next tick, once.
void G_RemoveEntity(Entity* entity);

// ---- g_classes.cpp: the class-key table that G_Init walks (one row per entity class)

struct EntityClassRow {
    const char* classKey;
    EntityFactory factory;
};
extern const EntityClassRow entityClassRows[];
extern const int numEntityClassRows;

// Factories of the entity classes (each defined in its class's file).
Entity* createPlayer(EntityServices* services);
Entity* createLightEntity(EntityServices* services);
Entity* createTriggerPush(EntityServices* services);
Entity* createTriggerExit(EntityServices* services);
Entity* createTriggerRestart(EntityServices* services);
Entity* createTriggerTimer(EntityServices* services);
Entity* createRocketLauncher(EntityServices* services);
Entity* createGrenadeLauncher(EntityServices* services);
Entity* createRocket(EntityServices* services);
Entity* createGrenade(EntityServices* services);
Entity* createSpawnPoint(EntityServices* services);
Entity* createPhysModel(EntityServices* services);
Entity* createSpeedItem(EntityServices* services);
Entity* createFovWarp(EntityServices* services);

// ---- g_loader.cpp: the entity string loader

constexpr int MAX_BLOCK_PAIRS = 32;

extern std::map<int, Entity*> modelEntityTable;

// Creates, keys, binds and spawns the entities of an entity string.
void G_LoadEntities(const vok::base::String& text, EntityServices* services);
Entity* G_EntityForModel(int modelIndex);

// ---- g_main.cpp: the game flow

extern vok::scene::Simplespace* currentSky;
extern bool restartPending;
extern int vertexStorageMode;
extern int texQuality;
extern bool mipmapsEnabled;
extern const std::string mapCycle[3];
extern vok::audio::Audioserver* gameAudioServer;
extern vok::video::Draw2DCache* gameDraw2D;
// Raised by every map load and unload; the tick ends when it changes under it.
extern unsigned mapGeneration;

void G_UnloadMap();
void G_RestartMap();
// The full-screen level shot with "Loading" or "Click to continue..." (then waits for a click).
void G_Intermission(const vok::base::String& mapName, bool loading);
void G_ApplySamplerFilters();

void G_CmdMainMenu();
void G_CmdNextMap();
void G_CmdQuit();
void G_CmdMap();
void G_CmdMapRestart();
void G_CmdVertexStorage();
void G_CmdMipmaps();
void G_CmdTexQuality();
void G_CmdWireframe();
void G_CmdTransparency();
void G_CmdViewFrustumCulling();

// ---- g_frame.cpp: the frame and the game tick

extern vok::base::Timer frameTimer;

void G_UpdateFrameTime();
float G_FrameTime();
float G_PrevFrameTime();
void G_RunFrame();
void G_ClearFrameLists();
void G_SetCameraAngles(float pitch, float yaw, float roll, vok::scene::Camera* camera);

// ---- g_mesh.cpp: the sky box and the entity mesh cache

extern vok::scene::Simplespace* skyboxSpace;
extern vok::scene::RenderableMesh* skyboxMesh;
extern vok::scene::RenderableMeshNode* skyboxNode;
extern vok::video::Texture2D* skyboxTextures[6];
extern std::map<std::string, vok::scene::RenderableMesh*> meshCache;

// Null when a face is missing (the sky is then not drawn).
vok::scene::Simplespace* G_LoadSkybox(const std::string& baseName, vok::scene::DOT3Renderer* renderer);
void G_FreeSkybox();
// A cached mesh from an OBJ file; a given table gets the meshes' one shared "gun3.tga" as its
// "diffuseTexture" (the caller keeps the table). A missing file gives a 30-unit cube, cached
// apart under the name, and leaves the table alone.
vok::scene::RenderableMesh* G_LoadEntityMesh(const std::string& fileName, vok::scene::DOT3Renderer* renderer,
                                             vok::video::Propertytable* materials);
// Drops the cache's references on every entity mesh (a mesh goes once no node draws it) and
// deletes their texture (G_Shutdown).
void G_FreeEntityMeshes();
