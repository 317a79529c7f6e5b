// The physics wrapper: the one physics world, the map's static mesh, brush-model bodies of
// "phys_model" entities, player boxes and test boxes.
#include "game/physics.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "game/g_local.h"
#include "shell/shell.h"
#include "vok/base/Log.h"
#include "vok/math/Matrix4f.h"
#include "vok/scene/Q3BSP.h"
#include "vok/scene/RenderableMeshNode.h"

using vok::base::logstream;
using vok::math::Plane;
using vok::math::Vector3f;
using namespace vok::scene;

// Null before PH_Init and after PH_Shutdown; most functions here do nothing while it is null.
physWorld physicsWorld = nullptr;
int physicsDefaultGroup = 0;
physBody worldBody = nullptr;
// Only the first entityBodyCount slots are live. Slot i belongs to the same model as
// brushBodies[i].
physBody entityBodies[MAX_ENTITY_BODIES];
int entityBodyCount = 0;
Q3BSP* physicsBsp = nullptr;
// Frame time not yet consumed by fixed physics steps. PH_StepAccumulated can leave it below zero,
// and that deficit is carried into the next frame.
float physicsTimeAccumulator = 0;

namespace {

// Player boxes made since the last load or restart; a restart destroys the old player's box
// with the brush-model bodies, so no box stays behind where the old player stood.
std::vector<physBody> playerBodies;

// The test boxes made since the last load. The map draws their nodes but does not own them:
// they go with the boxes' bodies, before the map does.
struct TestBox {
    physBody body;
    RenderableMeshNode* node;
};
std::vector<TestBox> testBoxes;

// Takes the nodes out of the map and deletes them; each releases its reference on the cube.
void freeTestBoxNodes() {
    for (const TestBox& box : testBoxes) {
        if (physicsBsp) physicsBsp->removeRenderable(box.node);
        delete box.node;
    }
    testBoxes.clear();
}

// The entity of each brush-model body and the velocity change of its frames that ran no
// physics step, handed on to the next step so that no push is lost between steps.
struct BrushBody {
    Entity* entity = nullptr;
    Vector3f carried{0, 0, 0};
};
// Each brush body's user data points into this array. For that reason the entries never move, and
// each slot is overwritten only when a new body takes its index.
BrushBody brushBodies[MAX_ENTITY_BODIES];

// Writes ones at indices 0, 5, 10 and 15, the diagonal, and the translation at 12 to 14. This is
// the layout PH_BrushModelTransform reads back.
void identityAt(float* m, const Vector3f& p) {
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    m[12] = p.x;
    m[13] = p.y;
    m[14] = p.z;
}

// Working records of PH_AddBspModel.
Winding brushWindings[MAX_BRUSH_WINDINGS];
// The points of one brush after duplicates are merged; they are reused by every call to brushHull.
Vector3f brushPoints[MAX_BRUSH_POINTS];

// Rejects NaN, infinities and anything beyond PHYS_MAX_COORD, so nothing the kit cannot place ever
// reaches it.
bool inWorld(float v) { return std::isfinite(v) && std::fabs(v) <= PHYS_MAX_COORD; }

bool inWorld(const Vector3f& v) { return inWorld(v.x) && inWorld(v.y) && inWorld(v.z); }

std::string text(const Vector3f& v) {
    std::ostringstream s;
    s << "(" << v.x + 0.0f << " " << v.y + 0.0f << " " << v.z + 0.0f << ")";  // no "-0"
    return s.str();
}

// Why the brush model's planes cannot bound a body, or empty when they all can: each side's
// normal must be finite and of unit length, its distance within the physics world.
std::string badPlane(const Q3BSP* map, const BSPModel& model) {
    for (int b = model.brush; b < model.brush + model.n_brushes; ++b) {
        const BSPBrush& brush = map->brushes()[b];
        for (int i = 0; i < brush.n_brushsides; ++i) {
            const Plane& plane = map->planes()[map->brushsides()[brush.brushside + i].plane];
            const Vector3f& n = plane.normal;
            // A normal counts as a unit vector when its length is within PH_NORMAL_TOLERANCE of 1.
            const bool unit = inWorld(n) && std::fabs(n.length() - 1) <= PH_NORMAL_TOLERANCE;
            if (unit && inWorld(plane.d)) continue;
            std::ostringstream s;
            s << "brush " << b << " side " << i << " has the plane normal " << text(n) << " at the distance "
              << plane.d;
            return s.str();
        }
    }
    return {};
}

// The convex hull of one brush of the model, its points taken relative to offset. Null when
// the brush is left out (more sides than the working windings hold) or, with refused set, when
// the kit refuses its points (fewer than four, no volume, or beyond the physics world).
physCollision brushHull(const Q3BSP* map, int brushIndex, const Vector3f& offset, bool& refused, int& points) {
    const BSPBrush& brush = map->brushes()[brushIndex];
    refused = false;
    points = 0;
    if (brush.n_brushsides > MAX_BRUSH_WINDINGS) {
        logstream() << "PH_AddBspModel: WARNING: brush " << brushIndex << " has " << brush.n_brushsides
                    << " sides, more than " << MAX_BRUSH_WINDINGS << "; it is left out\n";
        return nullptr;
    }
    const BSPBrushSide* sides = map->brushsides() + brush.brushside;
    const Plane* planes = map->planes();
    // Each side starts as a huge quad on its plane. The new side and every earlier side are then
    // clipped against each other, keeping the back part, so that once the loop ends each winding
    // is that side's face of the brush.
    for (int i = 0; i < brush.n_brushsides; ++i) {
        Winding& wi = brushWindings[i];
        MakeWindingFromPlane(planes[sides[i].plane], wi);
        for (int j = i - 1; j >= 0; --j) {
            Winding& wj = brushWindings[j];
            // Each call passes the same winding as both input and back output; PH_ClipWinding
            // builds its results in locals, so this aliasing works.
            PH_ClipWinding(wi, wj.plane, nullptr, &wi, 0.01f);
            PH_ClipWinding(wj, wi.plane, nullptr, &wj, 0.01f);
        }
    }
    int count = 0;
    bool full = false;
    for (int i = 0; i < brush.n_brushsides && !full; ++i) {
        const Winding& w = brushWindings[i];
        for (int k = 0; k < w.numPoints; ++k) {
            // The points are made relative to the model's offset because the body is later placed
            // at that offset.
            Vector3f p = w.points[k] - offset;
            bool duplicate = false;
            for (int q = 0; q < count && !duplicate; ++q)
                duplicate = (brushPoints[q] - p).length() < 0.1f;
            if (duplicate)
                continue;
            if (count == MAX_BRUSH_POINTS) {
                logstream() << "PH_AddBspModel: WARNING: brush " << brushIndex << " has more than "
                            << MAX_BRUSH_POINTS << " points; the rest are left out\n";
                full = true;
                break;
            }
            brushPoints[count++] = p;
        }
    }
    points = count;
    // The stride of sizeof(Vector3f) lets the kit read x, y, z straight from the point array.
    physCollision hull = physCreateConvexHull(physicsWorld, count, &brushPoints[0].x, sizeof(Vector3f), nullptr);
    refused = hull == nullptr;
    return hull;
}

// The one warning of a brush model that gets no body.
void refuseModel(int index, const std::string& why) {
    logstream() << "PH_AddBspModel: WARNING: " << physicsBsp->path().STLstring() << ": model *" << index
                << " gets no body: " << why << "\n";
}

}  // namespace

// Calling this again destroys the previous world together with every body in it, so the counts and
// the player list are reset to match.
void PH_Init() {
    if (physicsWorld)
        physDestroyWorld(physicsWorld);
    entityBodyCount = 0;
    playerBodies.clear();
    physicsWorld = physCreateWorld(nullptr, nullptr);
    physicsDefaultGroup = physDefaultGroupId(physicsWorld);
    physSetMaterialCollidable(physicsWorld, physicsDefaultGroup, physicsDefaultGroup, 1);
}

void PH_Shutdown() {
    if (physicsWorld)
        physDestroyWorld(physicsWorld);
    physicsWorld = nullptr;
    worldBody = nullptr;
    entityBodyCount = 0;
    playerBodies.clear();
}

void PH_LoadWorld(Q3BSP* map) {
    physicsBsp = map;
    if (!physicsWorld || !map || !map->isValid())
        return;
    // The world spans -3000 to 1000 on every axis; faces and bodies outside this range are
    // refused.
    const float lo[3] = {-3000, -3000, -3000}, hi[3] = {1000, 1000, 1000};
    physSetWorldSize(physicsWorld, lo, hi);
    physSetSolverModel(physicsWorld, 0);
    physSetFrictionModel(physicsWorld, 0);
    physSetMinimumFrameRate(physicsWorld, 100);

    int refused = 0;
    physCollision tree = physCreateTreeCollision(physicsWorld, nullptr);
    physTreeBeginBuild(tree);
    // Only model 0, the static world, goes into the mesh; the other brush models become bodies
    // through PH_AddBspModel.
    const BSPModel& model = map->BSPModels()[0];
    const BSPFace* faces = map->faces();
    const BSPVertex* vertices = map->BSPVertices();
    const int* meshverts = map->meshverts();
    for (int i = 0; i < model.n_faces; ++i) {
        const BSPFace& face = faces[model.face + i];
        if (face.type != FACE_POLYGON)
            continue;
        // The meshverts are taken in threes. Any trailing one or two are ignored, and non-polygon
        // faces such as patches are skipped.
        for (int k = 0; k + 2 < face.n_meshverts; k += 3) {
            BSPVertex triangle[3];
            for (int m = 0; m < 3; ++m)
                triangle[m] = vertices[face.vertex + meshverts[face.meshvert + k + m]];
            // The face index i is passed along as the triangle's attribute.
            if (!physTreeAddFace(tree, 3, &triangle[0].position.x, sizeof(BSPVertex), i)) ++refused;
        }
    }
    physTreeEndBuild(tree, 0);
    if (refused > 0)
        logstream() << "PH_LoadWorld: WARNING: " << map->path().STLstring() << ": " << refused
                    << " triangles have a vertex beyond the physics world; they are left out of its mesh\n";

    worldBody = physCreateBody(physicsWorld, tree);
    // The tree is released as soon as the body has been made from it, as every collision in this
    // file is.
    physReleaseCollision(physicsWorld, tree);
    float m[16];
    identityAt(m, Vector3f(0, 0, 0));
    physSetContinuousCollision(worldBody, 1);
    physSetMatrix(worldBody, m);
    physSetAutoFreeze(worldBody, 0);
    physUnfreezeBody(physicsWorld, worldBody);
}

// Also destroys the world body, so PH_LoadWorld must run afterwards to bring back a static mesh.
void PH_DestroyAllBodies() {
    if (physicsWorld)
        physDestroyAllBodies(physicsWorld);
    freeTestBoxNodes();
    worldBody = nullptr;
    entityBodyCount = 0;
    playerBodies.clear();
}

// Leaves the world body and the brush and player bodies in place; the map command destroys them
// next with PH_DestroyAllBodies.
void PH_UnloadWorld() {
    if (physicsWorld)
        for (const TestBox& box : testBoxes) physDestroyBody(physicsWorld, box.body);
    freeTestBoxNodes();
    physicsBsp = nullptr;
}

// Used by the restart. It leaves the map's mesh and the test boxes, and destroys every brush body
// and every player box.
void PH_DestroyEntityBodies() {
    for (int i = 0; i < entityBodyCount; ++i)
        physDestroyBody(physicsWorld, entityBodies[i]);
    entityBodyCount = 0;
    for (physBody body : playerBodies)
        physDestroyBody(physicsWorld, body);
    playerBodies.clear();
}

void PH_AddBspModel(Entity* entity) {
    int index = entity->modelIndex();
    // A model index of -1 means the entity has no brush model, which is not an error.
    if (index == -1)
        return;
    if (entityBodyCount >= MAX_ENTITY_BODIES) {
        logstream() << "PH_AddBspModel: MAX_ENTITY_BODIES exceeded\n";
        return;
    }
    if (!physicsWorld || !physicsBsp || !physicsBsp->isValid())
        return;
    // An index outside the map's model range gets a warning and no body.
    if (index < 0 || index >= physicsBsp->numBSPModels()) {
        logstream() << "PH_AddBspModel: WARNING: model " << index << " is not among the map's "
                    << physicsBsp->numBSPModels() << " models\n";
        return;
    }
    const BSPModel& model = physicsBsp->BSPModels()[index];
    // Everything that reaches the kit is checked here, once: the planes before the windings are
    // built from them, the offset that places the body, and each brush's points (by the kit).
    const std::string plane = badPlane(physicsBsp, model);
    if (!plane.empty()) {
        refuseModel(index, plane);
        return;
    }
    if (!inWorld(entity->modelOffset())) {
        refuseModel(index, "its offset " + text(entity->modelOffset()) + " lies beyond the physics world");
        return;
    }
    std::vector<physCollision> hulls;
    hulls.reserve(size_t(model.n_brushes));
    for (int b = 0; b < model.n_brushes; ++b) {
        bool refused = false;
        int points = 0;
        if (physCollision hull = brushHull(physicsBsp, model.brush + b, entity->modelOffset(), refused, points))
            hulls.push_back(hull);
        // A hull that was left out for too many sides does not stop the model; only a refused hull
        // does. When one is refused, the hulls already built are released so that none is left
        // over.
        if (!refused) continue;
        for (physCollision hull : hulls) physReleaseCollision(physicsWorld, hull);
        refuseModel(index, "brush " + std::to_string(model.brush + b) + " has no convex hull (" +
                               std::to_string(points) + " points: too few, flat or beyond the physics world)");
        return;
    }

    physCollision collision;
    // A single hull is used directly. Otherwise a compound is built from the hulls that were kept,
    // and the hulls are released because the compound now holds them.
    if (model.n_brushes == 1 && hulls.size() == 1) {
        collision = hulls[0];
    } else {
        collision = physCreateCompound(physicsWorld, int(hulls.size()), hulls.data());
        for (physCollision hull : hulls)
            physReleaseCollision(physicsWorld, hull);
    }

    physBody body = physCreateBody(physicsWorld, collision);
    float inertia[3], centre[3];
    physCalcInertia(collision, inertia, centre);
    physReleaseCollision(physicsWorld, collision);

    // The brush record shares the body's index, and the user data points at it for the force and
    // transform callbacks.
    brushBodies[entityBodyCount] = BrushBody{entity, Vector3f(0, 0, 0)};
    physSetUserData(body, &brushBodies[entityBodyCount]);
    physSetForceCallback(body, PH_BrushModelForce);
    physSetTransformCallback(body, PH_BrushModelTransform);
    physSetContinuousCollision(body, 1);
    physSetCentreOfMass(body, centre);
    // A mass of 2 is the mass that PH_BrushModelForce assumes when it turns a velocity change into
    // a force.
    physSetMassMatrix(body, 2, 280, 280, 280);
    float m[16];
    identityAt(m, entity->modelOffset());
    physSetMatrix(body, m);
    physSetAutoFreeze(body, 0);
    physUnfreezeBody(physicsWorld, body);
    entityBodies[entityBodyCount++] = body;
}

physBody PH_CreatePlayerBody(const Vector3f& position, const Vector3f& size) {
    if (!physicsWorld)
        return nullptr;
    physCollision box = physCreateBox(physicsWorld, size.x, size.y, size.z, nullptr);
    physBody body = physCreateBody(physicsWorld, box);
    physReleaseCollision(physicsWorld, box);
    physSetContinuousCollision(body, 1);
    // A mass of 400; unlike the other bodies, the player box gets no callbacks.
    physSetMassMatrix(body, 400, 93333.336f, 60000, 83333.336f);
    float m[16];
    identityAt(m, position);
    // A false return here is treated as a position beyond the physics world; the body is destroyed
    // again rather than being left stray.
    if (!physSetMatrix(body, m)) {
        physDestroyBody(physicsWorld, body);
        logstream() << "PH_CreatePlayerBody: WARNING: " << text(position)
                    << " lies beyond the physics world; the player gets no box\n";
        return nullptr;
    }
    physSetAutoFreeze(body, 0);
    physUnfreezeBody(physicsWorld, body);
    playerBodies.push_back(body);
    return body;
}

void PH_SpawnTestBox(const Vector3f& position) {
    if (!physicsWorld || !physicsBsp)
        return;
    // The file name "bla" takes G_LoadEntityMesh's cube path whenever that file is missing, and
    // the cube is then shared by every test box.
    auto* node = new RenderableMeshNode("bla", G_LoadEntityMesh("bla", renderer, nullptr));
    physicsBsp->addRenderable(node);
    physCollision box = physCreateBox(physicsWorld, 30, 30, 30, nullptr);
    physBody body = physCreateBody(physicsWorld, box);
    physReleaseCollision(physicsWorld, box);
    physSetUserData(body, node);
    physSetForceCallback(body, PH_TestBoxForce);
    physSetTransformCallback(body, PH_TestBoxTransform);
    physSetContinuousCollision(body, 1);
    // A mass of 2 against PH_TestBoxForce's 1600 gives an acceleration of 800 units per second
    // squared along negative y.
    physSetMassMatrix(body, 2, 300, 300, 300);
    float m[16];
    identityAt(m, position);
    physSetMatrix(body, m);
    // Places the node at the spawn point right away rather than waiting for the first step's
    // callback.
    PH_TestBoxTransform(body, m);
    physSetAutoFreeze(body, 0);
    physUnfreezeBody(physicsWorld, body);
    testBoxes.push_back({body, node});
}

// Runs fixed steps of PH_STEP and returns how many ran. In units of PH_STEP, 2.5 accumulated
// becomes 1.5 after the first subtraction; the loop then steps twice (0.5, then -0.5) and returns
// 2.
int PH_StepAccumulated(float frameTime) {
    const float h = PH_STEP;
    physicsTimeAccumulator += frameTime;
    if (physicsTimeAccumulator < h)
        return 0;
    physicsTimeAccumulator -= h;
    int steps = 0;
    // Steps are counted even with no world, so PH_Frame's bookkeeping stays the same.
    while (physicsTimeAccumulator > 0) {
        if (physicsWorld)
            physUpdate(physicsWorld, h);
        physicsTimeAccumulator -= h;
        ++steps;
    }
    return steps;
}

// The carried change is cleared after a frame that stepped. On a frame that did not step, this
// frame's velocity change is added, so the next step's force includes it.
void PH_Frame() {
    const bool stepped = PH_StepAccumulated(G_FrameTime()) > 0;
    for (int i = 0; i < entityBodyCount; ++i) {
        BrushBody& b = brushBodies[i];
        if (stepped)
            b.carried = Vector3f(0, 0, 0);
        else
            b.carried += b.entity->velocity() - b.entity->previousVelocity();
    }
}

void MakeWindingFromPlane(const Plane& plane, Winding& winding) {
    const Vector3f& n = plane.normal;
    int axis = -1;
    // Any finite component beats -8000. The axis stays -1 only if every component is NaN, which
    // badPlane keeps out.
    float max = -8000;
    for (int a = 0; a < 3; ++a) {
        float v = std::fabs(n[a]);
        if (v > max) {
            axis = a;
            max = v;
        }
    }
    Vector3f up(0, 0, 0);
    if (axis == -1)
        logstream() << "MakeWindingFromPlane: no axis found";
    else if (axis == 2)
        up = Vector3f(1, 0, 0);
    else
        up = Vector3f(0, 0, 1);
    // Picks X as the helper axis when the normal lies mostly along Z, and Z otherwise. It is then
    // projected into the plane and normalized; for the normal (0,0,1) it stays (1,0,0), and right
    // becomes (0,-1,0).
    up = up - n * up.dot(n);
    up.normalize();
    Vector3f right = up.cross(n);
    // The 8192 makes the quad 16384 units across, wide enough for any brush in a world of 4000
    // units.
    up *= 8192;
    right *= 8192;
    Vector3f centre = n * plane.d;
    winding.points[0] = centre - right + up;
    winding.points[1] = centre + right + up;
    winding.points[2] = centre + right - up;
    winding.points[3] = centre - right - up;
    winding.numPoints = 4;
    winding.plane = plane;
}

// Splits the winding by the plane. A point within epsilon of the plane goes to both sides, and an
// edge that crosses it adds the crossing point to both sides.
void PH_ClipWinding(const Winding& winding, const Plane& plane, Winding* front, Winding* back, float epsilon) {
    if (winding.numPoints == 0) {
        if (front)
            front->numPoints = 0;
        if (back)
            back->numPoints = 0;
        return;
    }
    // The results are built in these locals and copied out at the end, so front or back may safely
    // be the input winding.
    Winding f, b;
    f.plane = b.plane = winding.plane;
    bool overflow = false;
    auto add = [&](Winding& w, const Vector3f& p) {
        if (w.numPoints < MAX_WINDING_POINTS)
            w.points[w.numPoints++] = p;
        else
            overflow = true;
    };
    const Vector3f& n = plane.normal;
    for (int k = 0; k < winding.numPoints; ++k) {
        const Vector3f& p = winding.points[k];
        const Vector3f& q = winding.points[(k + 1) % winding.numPoints];
        float dp = n.dot(p) - plane.d;
        float dq = n.dot(q) - plane.d;
        if (dp < -epsilon) {
            add(b, p);
        } else if (dp > epsilon) {
            add(f, p);
        } else {
            add(f, p);
            add(b, p);
        }
        if ((dp < -epsilon && dq > epsilon) || (dp > epsilon && dq < -epsilon)) {
            // The crossing lies at t = dp / (dp - dq) along the edge. With dp = 2 and dq = -6, t =
            // 0.25.
            Vector3f mid = p + (q - p) * (dp / (dp - dq));
            add(f, mid);
            add(b, mid);
        }
    }
    if (overflow)
        logstream() << "PH_ClipWinding: WARNING: more than " << MAX_WINDING_POINTS << " points; the rest are left out\n";
    // A side left with fewer than three points has no area and is returned empty.
    if (f.numPoints < 3)
        f.numPoints = 0;
    if (b.numPoints < 3)
        b.numPoints = 0;
    if (front)
        *front = f;
    if (back)
        *back = b;
}

// The previous frame's time divides the velocity change, so with a previous frame time of zero no
// force is set.
void PH_BrushModelForce(physBody body) {
    const auto* b = static_cast<const BrushBody*>(physGetUserData(body));
    float prev = G_PrevFrameTime();
    if (prev == 0)
        return;
    const Vector3f dv = b->entity->velocity() - b->entity->previousVelocity() + b->carried;
    // The factor 2 is the body's mass, so the force is mass times the velocity change over the
    // time. For example, a change of 10 units per second over 0.02 s gives a force of 1000.
    Vector3f force = dv * 2.0f / prev;
    physSetForce(body, &force.x);
}

// The body sits at the model offset, so subtracting the offset hands the entity only its movement
// away from where the model was built.
void PH_BrushModelTransform(physBody body, const float* matrix) {
    Entity* entity = static_cast<const BrushBody*>(physGetUserData(body))->entity;
    vok::math::Matrix4f m(matrix);
    m[12] -= entity->modelOffset().x;
    m[13] -= entity->modelOffset().y;
    m[14] -= entity->modelOffset().z;
    entity->setPhysicsTransform(m);
}

void PH_TestBoxForce(physBody body) {
    // A constant push along negative y, with no other forces on the box.
    const float force[3] = {0, -1600, 0};
    physSetForce(body, force);
}

void PH_TestBoxTransform(physBody body, const float* matrix) {
    auto* node = static_cast<Node*>(physGetUserData(body));
    // The node takes its local transform straight from the body's matrix, with no offset to
    // remove.
    node->extractLocalTransformFrom(vok::math::Matrix4f(matrix));
}
