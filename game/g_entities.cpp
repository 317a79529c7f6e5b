// The entity table, the class registry, the per-tick lists and the services operations.
#include <algorithm>
#include <new>

#include "game/g_local.h"
#include "shell/cmd.h"
#include "shell/console.h"
#include "shell/sound.h"
#include "vok/base/Localfile.h"
#include "vok/base/Log.h"
#include "vok/scene/DOT3Renderer.h"
#include "vok/scene/Q3BSP.h"
#include "vok/scene/RenderableMeshNode.h"
#include "vok/scene/Spritecache.h"
#include "vok/video/Texture2D.h"

using vok::base::String;

// Slots are filled in creation order, so an entity's number is always its index here. The frame's
// removal walk sets a deleted entity's slot to null and never reuses it; numWorldEntities only
// grows in this file.
Entity* worldEntities[MAX_WORLD_ENTITIES];
int numWorldEntities = 0;
// Keyed by the class key as a std::string; registering the same key again replaces its factory.
std::map<std::string, EntityFactory> entityClassTable;
EntityList touchCheckList;
std::list<GameEvent> gameEventQueue;
EntityList entityRemoveQueue;

void G_RegisterEntityClass(const String& classKey, EntityFactory factory) {
    entityClassTable[classKey.STLstring()] = factory;
}

// The key is checked before the capacity, so an unknown key with a full table logs only the
// unknown-key warning.
Entity* G_LoadEntity(const String& classKey, EntityServices* services) {
    auto it = entityClassTable.find(classKey.STLstring());
    if (it == entityClassTable.end() || !it->second) {
        vok::base::logstream() << "G_LoadEntity: WARNING: entity " << classKey << " can not be loaded\n";
        return nullptr;
    }
    if (numWorldEntities >= MAX_WORLD_ENTITIES) {
        vok::base::logstream() << "G_LoadEntity: WARNING: numWorldEntities exceeded\n";
        return nullptr;
    }
    // The factory may return null; the slot is taken only afterwards, so a failed creation leaves
    // numWorldEntities unchanged.
    Entity* entity = it->second(services);
    if (!entity) return nullptr;
    const int slot = numWorldEntities++;
    worldEntities[slot] = entity;
    // The number set here is what the removal walk and the demo records use to find the slot
    // again.
    entity->setNumber(slot);
    return entity;
}

// Walks the slots upward and pushes each match to the front, so with matches in slots 2, 5 and 9
// out reads 9, 5, 2 ahead of whatever it already held; out is never cleared.
void G_FindEntities(EntityList& out, const String& key, const String& value) {
    String text;
    for (int i = 0; i < numWorldEntities; ++i) {
        Entity* e = worldEntities[i];
        if (!e) continue;
        e->getKey(key, text);
        if (text == value) out.push_front(e);
    }
}

// Same order as G_FindEntities; a null entity lists every live entity.
void G_ListOtherEntities(EntityList& out, Entity* entity) {
    for (int i = 0; i < numWorldEntities; ++i) {
        Entity* e = worldEntities[i];
        if (e && e != entity) out.push_front(e);
    }
}

// No duplicate check: an entity added twice is tested twice in the touch pass. The list is emptied
// at the start of each tick, so an entity is checked only if it adds itself again during that
// tick.
void G_AddTouchCheck(Entity* entity) { touchCheckList.push_front(entity); }

void G_DropRepeatedEvents() {
    // unique drops only consecutive equals, and it runs after every push, so only the newest event
    // can be dropped, and only when it equals the one right before it. other is not compared: the
    // first event's other is kept.
    gameEventQueue.unique([](const GameEvent& a, const GameEvent& b) {
        return a.name == b.name && a.value == b.value && a.receiver == b.receiver;
    });
}

void G_PostEvent(Entity* receiver, const String& name, int value, Entity* other) {
    gameEventQueue.push_back(GameEvent{name, value, receiver, other});
    G_DropRepeatedEvents();
}

// A linear search keeps each entity queued once, so a double removal never deletes twice.
void G_RemoveEntity(Entity* entity) {
    if (std::find(entityRemoveQueue.begin(), entityRemoveQueue.end(), entity) == entityRemoveQueue.end())
        entityRemoveQueue.push_back(entity);
}

// ---- EntityServices

EntityServices::EntityServices() { resetTrace(); }

EntityServices::EntityServices(vok::scene::Q3BSP* map, vok::scene::DOT3Renderer* renderer,
                               vok::audio::Audioserver* audioServer)
    : bsp(map), renderer_(renderer), audioServer_(audioServer) {
    // The trace is reset first in both constructors; this one then points it at the map.
    resetTrace();
    setTraceBsp(map);
}

Entity* EntityServices::spawnEntity(const String& classKey) { return G_LoadEntity(classKey, this); }

void EntityServices::removeEntity(Entity* entity) { G_RemoveEntity(entity); }

void EntityServices::findEntities(EntityList& out, const String& key, const String& value) {
    G_FindEntities(out, key, value);
}

void EntityServices::addTouchCheck(Entity* entity) { G_AddTouchCheck(entity); }

void EntityServices::postEvent(Entity* receiver, const String& name, int value, Entity* other) {
    G_PostEvent(receiver, name, value, other);
}

void EntityServices::addCommand(const String& name, void (*handler)()) { C_AddCommand(name, handler); }

void EntityServices::executeCommand(const String& line) { C_ExecuteLine(line.STLstring()); }

String EntityServices::argv(int index) { return C_Argv(index); }

float EntityServices::frameTime() { return G_FrameTime(); }

// Lights and renderables are ignored while no map is attached.
void EntityServices::addLight(vok::scene::Light* light) {
    if (bsp) bsp->addLight(light);
}

void EntityServices::removeLight(vok::scene::Light* light) {
    if (bsp) bsp->removeLight(light);
}

// flags is a bit mask; each part is added only when its bit is set and the entity has that part.
void EntityServices::addRenderables(Entity* entity, int flags) {
    if (!bsp || !entity) return;
    if ((flags & RENDERABLE_MESH) && entity->meshNode()) bsp->addRenderable(entity->meshNode());
    if ((flags & RENDERABLE_SPRITES) && entity->spriteCache()) bsp->addRenderable(entity->spriteCache());
}

void EntityServices::removeRenderables(Entity* entity, int flags) {
    if (!bsp || !entity) return;
    if ((flags & RENDERABLE_MESH) && entity->meshNode()) bsp->removeRenderable(entity->meshNode());
    if ((flags & RENDERABLE_SPRITES) && entity->spriteCache()) bsp->removeRenderable(entity->spriteCache());
}

vok::scene::Spritecache* EntityServices::createSpriteCache(unsigned capacity) {
    // Only std::bad_alloc is turned into null; any other exception from the constructor goes to
    // the caller.
    try {
        return new vok::scene::Spritecache("sprites", renderer_, capacity);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

vok::scene::RenderableMesh* EntityServices::loadMesh(const String& fileName, vok::video::Propertytable* materials) {
    return G_LoadEntityMesh(fileName.STLstring(), renderer_, materials);
}

vok::audio::Sound* EntityServices::loadSound(const String& fileName, int flag) {
    return S_LoadSound(fileName.STLstring(), audioServer_, flag);
}

SoundRef EntityServices::loadSoundRef(const String& fileName, int flag) {
    return S_LoadSoundRef(fileName.STLstring(), audioServer_, flag);
}

// Null when the file can't be opened; otherwise whatever C_LoadImage returns, which may also be
// null.
vok::video::Texture2D* EntityServices::loadTexture(const String& fileName, int pixelFormat) {
    vok::base::Localfile file;
    file.open(fileName, "rb");
    if (!file.streamIsOk()) return nullptr;
    vok::video::Texture2D* texture = C_LoadImage(file, pixelFormat);
    file.close();
    return texture;
}
