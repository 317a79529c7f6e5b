// The game's physics: one world of the physics kit, the static mesh of the loaded map, a
// dynamic convex body for the brush model of every "phys_model" entity, the player's box and
// the "testbox" boxes, advanced in fixed steps of 1/120 s.
//
// Rules and costs:
// - PH_Frame steps the world by the frame time through an accumulator that is never reset; a
//   frame that steps is debited one step more than it runs (PH_StepAccumulated).
// - Brush-model bodies push their transform into their entity (Entity::setPhysicsTransform)
//   after every step that moved them, and take the change of the entity's velocity as force;
//   a change made in a frame that ran no step is added to the next step's.
// - PH_AddBspModel builds each brush's faces in fixed working windings (64 sides, 64 points a
//   winding, 1024 points a brush) and allocates only the kit's shapes.
// - PH_LoadWorld copies the polygon faces of model 0 into the kit's triangle soup once per map.
// - What a map gives is checked here before the kit sees it: a brush model whose planes are not
//   unit normals at finite distances, whose offset or points lie beyond the physics world
//   (PHYS_MAX_COORD) or whose brush has no volume gets no body, with one warning naming the
//   map and the model; the rest of the map loads. Triangles of the static mesh and a player's
//   position beyond the physics world are refused the same way.
#pragma once

#include "physkit/physkit.h"
#include "vok/math/Plane.h"
#include "vok/math/Vector3f.h"

namespace vok::scene { class Q3BSP; }
class Entity;

constexpr int MAX_ENTITY_BODIES = 1024;
constexpr int MAX_WINDING_POINTS = 64;
constexpr int MAX_BRUSH_WINDINGS = 64;
constexpr int MAX_BRUSH_POINTS = 1024;
// One physics step, in seconds.
constexpr float PH_STEP = 0.008333334f;
// How far a brush plane's normal may be from unit length; the maps' compilers round normals to
// floats, and the installed maps stay within 2e-7 of it.
constexpr float PH_NORMAL_TOLERANCE = 1e-3f;

struct Winding {
    vok::math::Plane plane;
    vok::math::Vector3f points[MAX_WINDING_POINTS];
    int numPoints = 0;
};

extern physWorld physicsWorld;
extern int physicsDefaultGroup;
extern physBody worldBody;
extern physBody entityBodies[MAX_ENTITY_BODIES];
extern int entityBodyCount;
extern vok::scene::Q3BSP* physicsBsp;
extern float physicsTimeAccumulator;

void PH_Init();
void PH_Shutdown();
// World settings and the static body of the map's polygon faces (model 0).
void PH_LoadWorld(vok::scene::Q3BSP* map);
// Every body of the world: the map's, brush models', player boxes and test boxes.
void PH_DestroyAllBodies();
// The map is about to be deleted: the test boxes' bodies and render nodes go (the nodes leave
// the map first), and physicsBsp is cleared.
void PH_UnloadWorld();
// The brush-model bodies, and the boxes of players made since the last load or restart.
void PH_DestroyEntityBodies();
// A dynamic body for the entity's brush model (mass 2), turning about its centre of volume.
void PH_AddBspModel(Entity* entity);
// A box (full extents) that only moves where it is put and pushes props aside.
physBody PH_CreatePlayerBody(const vok::math::Vector3f& position, const vok::math::Vector3f& size);
// A falling 30-unit box with a visible cube, kept until the map is unloaded or all bodies go.
void PH_SpawnTestBox(const vok::math::Vector3f& position);
// Steps the world by G_FrameTime.
void PH_Frame();
// Adds frameTime to the accumulator and runs the steps it pays for; returns how many ran.
int PH_StepAccumulated(float frameTime);

// A square of half-size 8192 on the plane.
void MakeWindingFromPlane(const vok::math::Plane& plane, Winding& winding);
// Splits the winding by the plane; front and back may be null, and either may be the input.
void PH_ClipWinding(const Winding& winding, const vok::math::Plane& plane, Winding* front, Winding* back,
                    float epsilon);

// The kit's callbacks, exposed for tests.
void PH_BrushModelForce(physBody body);
void PH_BrushModelTransform(physBody body, const float* matrix);
void PH_TestBoxForce(physBody body);
void PH_TestBoxTransform(physBody body, const float* matrix);
