// The physics kit: one rigid-body world of static triangle soups, convex hulls, compounds and
// boxes, advanced in fixed steps with per-body force and transform callbacks. Plain functions
// over opaque handles; the implementation (physkit.cpp) is the only code that sees Bullet.
//
// Rules and costs:
// - The world has no gravity; a body moves only under the force its force callback sets. The
//   force callback runs once per sub-step for every active dynamic body, after the body's force
//   was cleared; the transform callback runs after every sub-step for every active dynamic body.
// - Matrices are 16 floats, row-major, row-vector convention: rows 0 to 2 are the body's axes in
//   world space, floats 12 to 14 its position. A body's frame is its own origin; the centre of
//   mass is an offset in that frame.
// - A body is static (infinite mass) until physSetMassMatrix gives it a mass. Auto-freeze is on
//   and continuous collision off until switched.
// - Bodies whose origin leaves the world size box are frozen and no longer simulated.
// - Collisions are reference-counted: the creator holds one reference, each body and compound
//   using one holds another.
// - physUpdate allocates nothing per step beyond what Bullet's contact caches keep; one step
//   costs one broadphase pass and a narrowphase per touching pair.
// - Bullet trusts its caller: a NaN, an infinity or a coordinate far outside any map makes its
//   hull builder loop forever and its broadphase misbehave. The kit takes only finite values,
//   with coordinates, extents and distances within PHYS_MAX_COORD, and refuses the rest before
//   Bullet sees them: a refused shape is null, a refused face or matrix is not taken (the
//   function returns 0), a refused mass, centre of mass or force leaves the body as it was.
#pragma once

// The largest coordinate the kit takes: twice the 65536 units of a Quake III map's bounds, so
// that a point of any map measured from any other point of it is still inside.
constexpr float PHYS_MAX_COORD = 131072;

struct physWorldRec;
struct physBodyRec;
struct physCollisionRec;

using physWorld = physWorldRec*;
using physBody = physBodyRec*;
using physCollision = physCollisionRec*;

using physAllocHook = void* (*)(int size);
using physFreeHook = void (*)(void* ptr, int size);
using physForceCallback = void (*)(physBody body);
using physTransformCallback = void (*)(physBody body, const float* matrix);
using physTreeFaceCallback = void (*)(physCollision tree, int faceAttribute);

// The world allocates on its own; hooks are accepted for the signature and ignored.
physWorld physCreateWorld(physAllocHook alloc, physFreeHook release);
void physDestroyWorld(physWorld world);
int physDefaultGroupId(physWorld world);
// Whether bodies of the two groups collide with each other (default: they do).
void physSetMaterialCollidable(physWorld world, int group0, int group1, int collidable);
void physSetWorldSize(physWorld world, const float* minPoint, const float* maxPoint);
// 0 is the exact solver and friction; other values run fewer solver iterations.
void physSetSolverModel(physWorld world, int model);
void physSetFrictionModel(physWorld world, int model);
// physUpdate splits a time step into sub-steps of at most 1/frameRate seconds.
void physSetMinimumFrameRate(physWorld world, float frameRate);
void physUpdate(physWorld world, float timeStep);

// Static triangle soup: faces are added between begin and end; faces of more than three
// vertices are fanned. An empty soup collides with nothing. A face with a vertex that is not
// finite or lies beyond PHYS_MAX_COORD is refused: physTreeAddFace then returns 0.
physCollision physCreateTreeCollision(physWorld world, physTreeFaceCallback faceCallback);
void physTreeBeginBuild(physCollision tree);
int physTreeAddFace(physCollision tree, int vertexCount, const float* vertices, int strideInBytes, int faceAttribute);
void physTreeEndBuild(physCollision tree, int optimize);

// offsetMatrix (may be null) places the shape in the body's frame. A hull of fewer than four
// points, of points not all within PHYS_MAX_COORD, or without volume (all points on one plane)
// is null, and so is a box whose extents are not finite or exceed PHYS_MAX_COORD, or either
// shape with an offset matrix that physSetMatrix would refuse.
physCollision physCreateConvexHull(physWorld world, int count, const float* points, int strideInBytes,
                                   const float* offsetMatrix);
physCollision physCreateCompound(physWorld world, int count, const physCollision* parts);
physCollision physCreateBox(physWorld world, float sizeX, float sizeY, float sizeZ, const float* offsetMatrix);
void physReleaseCollision(physWorld world, physCollision collision);
// Inertia per unit of mass about the centre of volume, and the centre of volume in the
// collision's frame.
void physCalcInertia(physCollision collision, float* inertia, float* centre);

physBody physCreateBody(physWorld world, physCollision collision);
void physDestroyBody(physWorld world, physBody body);
void physDestroyAllBodies(physWorld world);
// Returns 0 and leaves the body where it is when a float is not finite or the position lies
// beyond PHYS_MAX_COORD.
int physSetMatrix(physBody body, const float* matrix);
void physSetContinuousCollision(physBody body, int on);
void physSetAutoFreeze(physBody body, int on);
void physUnfreezeBody(physWorld world, physBody body);
void physSetUserData(physBody body, void* data);
void* physGetUserData(physBody body);
void physSetForceCallback(physBody body, physForceCallback callback);
void physSetTransformCallback(physBody body, physTransformCallback callback);
void physSetCentreOfMass(physBody body, const float* centre);
// Mass 0 makes the body static. Each principal inertia is kept between mass/100 and 100 x mass.
void physSetMassMatrix(physBody body, float mass, float ixx, float iyy, float izz);
// The force (at the centre of mass) for the running sub-step; replaces any force set before.
void physSetForce(physBody body, const float* force);
