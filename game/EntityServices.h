// What every entity reaches the game through: the entity table, commands, the tick's lists,
// the map's lights and renderables, meshes, sounds and textures, and the box trace.
//
// A plain value: copying it copies the trace state and the three pointers (map, renderer,
// audio server), and destroying it releases nothing. The game flow makes one per map load and
// restart; every entity keeps its own copy, so every entity has its own trace state.
//
// The box trace sweeps an axis-aligned box through the solid brushes of every BSP model of the
// map. Only the first trace of a map allocates (compact copies of its nodes, brushes and brush
// sides, which the map keeps until it is deleted); the brush list and the hit-plane record
// below are shared by all trace states, so traceBox is not reentrant and a caller reads its
// hit plane right after its own trace.
#pragma once

#include <list>

#include "vok/base/String.h"
#include "vok/math/Plane.h"
#include "vok/math/Vector3f.h"

namespace vok::audio { class Audioserver; class Sound; }
namespace vok::scene {
class DOT3Renderer; class Light; class Q3BSP; class RenderableMesh; class Spritecache;
struct BSPModel; struct BSPNode; struct BSPLeaf; struct BSPBrush; struct BSPBrushSide; struct BSPShader;
}
namespace vok::video { class Propertytable; class Texture2D; }
class Entity;
class SoundRef;

using EntityList = std::list<Entity*>;

// Flags of EntityServices::addRenderables / removeRenderables.
enum : int { RENDERABLE_MESH = 1, RENDERABLE_SPRITES = 2 };

// Capacity of the shared brush list of one BSP model's gathering.
constexpr int MAX_TRACE_BRUSHES = 65536;

// Shared by all trace states (defined with the trace).
extern int traceBrushes[MAX_TRACE_BRUSHES];
extern int traceBrushCount;
extern vok::math::Plane traceHitPlaneRecord;

class EntityServices {
public:
    // Resets the trace state with no map bound (the services member inside every entity).
    EntityServices();
    // Resets the trace state and binds the trace to the map.
    EntityServices(vok::scene::Q3BSP* map, vok::scene::DOT3Renderer* renderer,
                   vok::audio::Audioserver* audioServer);
    EntityServices(const EntityServices&) = default;
    EntityServices& operator=(const EntityServices&) = default;

    // Entity table and tick lists.
    Entity* spawnEntity(const vok::base::String& classKey);
    void removeEntity(Entity* entity);
    void findEntities(EntityList& out, const vok::base::String& key, const vok::base::String& value);
    void addTouchCheck(Entity* entity);
    void postEvent(Entity* receiver, const vok::base::String& name, int value, Entity* other);

    // Commands and time.
    void addCommand(const vok::base::String& name, void (*handler)());
    void executeCommand(const vok::base::String& line);
    vok::base::String argv(int index);
    float frameTime();

    // The map's scene bookkeeping; flags are RENDERABLE_* bits.
    void addLight(vok::scene::Light* light);
    void removeLight(vok::scene::Light* light);
    void addRenderables(Entity* entity, int flags);
    void removeRenderables(Entity* entity, int flags);

    // Resources. Null results: allocation failed, the file is missing, or there is no audio server.
    vok::scene::Spritecache* createSpriteCache(unsigned capacity);
    vok::scene::RenderableMesh* loadMesh(const vok::base::String& fileName, vok::video::Propertytable* materials);
    vok::audio::Sound* loadSound(const vok::base::String& fileName, int flag);
    // loadSound as a reference that stays safe after "s_stop" deletes the sound.
    SoundRef loadSoundRef(const vok::base::String& fileName, int flag);
    vok::video::Texture2D* loadTexture(const vok::base::String& fileName, int pixelFormat);

    // Box trace. map null: the bound traceBsp; with neither, returns 0 and changes nothing.
    // A brush takes part when its surface contents share a bit with contentsMask.
    float traceBox(const vok::math::Vector3f& start, const vok::math::Vector3f& end,
                   const vok::math::Vector3f& mins, const vok::math::Vector3f& maxs,
                   const vok::scene::Q3BSP* map, int contentsMask);
    vok::math::Vector3f& traceEndPos() { return endPos; }
    // The plane that stopped the box, or null when nothing did.
    const vok::math::Plane* traceHitPlane() const { return hitSurface == -1 ? nullptr : hitPlane; }
    float traceFraction() const { return fraction; }
    int traceHitModel() const { return hitModel; }
    bool traceEndInSolid() const { return endInSolid; }
    void resetTrace() {
        sweptMins = sweptMaxs = cornerOffset = startPos = clipEnd = endPos = vok::math::Vector3f(0, 0, 0);
        startSolid = endInSolid = false;
        traceBsp = nullptr;
    }
    void setTraceBsp(const vok::scene::Q3BSP* map) { traceBsp = map; }

    vok::scene::Q3BSP* map() const { return bsp; }
    vok::scene::DOT3Renderer* renderer() const { return renderer_; }
    vok::audio::Audioserver* audioServer() const { return audioServer_; }

    // Trace state, in this order.
    vok::math::Vector3f sweptMins;
    vok::math::Vector3f sweptMaxs;
    vok::math::Vector3f cornerOffset;
    vok::math::Vector3f startPos;
    vok::math::Vector3f clipEnd;
    vok::math::Vector3f endPos;
    bool startSolid = false;
    bool endInSolid = false;
    float fraction = 99999.9f;
    int hitSurface = -1;
    int hitModel = -1;
    const vok::math::Plane* hitPlane = nullptr;
    const vok::scene::Q3BSP* traceBsp = nullptr;
    const vok::scene::BSPModel* bspModels = nullptr;
    const vok::scene::BSPNode* bspNodes = nullptr;
    const vok::scene::BSPLeaf* bspLeaves = nullptr;
    const vok::scene::BSPBrush* bspBrushes = nullptr;
    const vok::scene::BSPBrushSide* bspBrushSides = nullptr;
    const vok::scene::BSPShader* bspSurfaces = nullptr;
    const int* bspLeafBrushes = nullptr;
    const vok::math::Plane* bspPlanes = nullptr;
    int numBspModels = 0;

private:
    // The brush gathering of traceBox for brush models: gatherModelBrushes lists model i's
    // brushes afresh, or none when testBounds is set and the model's bounds are apart from the
    // swept box (closed intervals).
    void gatherModelBrushes(int model, bool testBounds);
    bool boxOverlapsModel(const vok::math::Vector3f& mins, const vok::math::Vector3f& maxs) const;

    vok::scene::Q3BSP* bsp = nullptr;
    vok::scene::DOT3Renderer* renderer_ = nullptr;
    vok::audio::Audioserver* audioServer_ = nullptr;
};
