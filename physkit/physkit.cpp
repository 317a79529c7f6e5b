// The physics kit over Bullet (single precision, discrete dynamics world, no gravity).
#include "physkit/physkit.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

struct physCollisionRec {
    int refs = 1;
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btTriangleMesh> mesh;     // tree collisions
    std::unique_ptr<btCollisionShape> inner;  // the placed shape of an offset wrapper
    std::vector<physCollision> parts;         // compounds hold their parts
    std::vector<btVector3> points;            // hulls: for the centre of volume
    btVector3 boxHalf{0, 0, 0};
    btTransform offset = btTransform::getIdentity();
    enum Kind { Tree, Hull, Compound, Box, Empty } kind = Empty;
};

struct physBodyRec {
    physWorld world = nullptr;
    std::unique_ptr<btRigidBody> rb;
    physCollision collision = nullptr;
    std::unique_ptr<btCompoundShape> comShift;  // the collision moved by -centre of mass
    btVector3 com{0, 0, 0};
    void* userData = nullptr;
    physForceCallback forceCallback = nullptr;
    physTransformCallback transformCallback = nullptr;
    bool autoFreeze = true;
    bool outside = false;  // left the world size box
    float mass = 0;
    btVector3 inertia{1, 1, 1};
};

struct physWorldRec {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld dynamics{&dispatcher, &broadphase, &solver, &config};
    std::vector<physBody> bodies;    // creation order
    std::vector<physBody> stepList;  // working copy for the callbacks
    btVector3 sizeMin{-1e30f, -1e30f, -1e30f};
    btVector3 sizeMax{1e30f, 1e30f, 1e30f};
    float minFrameRate = 60;
    bool collidable = true;

    struct Filter : btOverlapFilterCallback {
        physWorldRec* w = nullptr;
        bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
            if (!(a->m_collisionFilterGroup & b->m_collisionFilterMask) ||
                !(b->m_collisionFilterGroup & a->m_collisionFilterMask))
                return false;
            if (w->collidable) return true;
            // With the default group not collidable, only pairs with a static body collide.
            auto* oa = static_cast<btCollisionObject*>(a->m_clientObject);
            auto* ob = static_cast<btCollisionObject*>(b->m_clientObject);
            return oa->isStaticObject() || ob->isStaticObject();
        }
    } filter;
};

namespace {

bool usable(float v) { return std::isfinite(v) && std::fabs(v) <= PHYS_MAX_COORD; }

bool usableVector(const float* v) { return usable(v[0]) && usable(v[1]) && usable(v[2]); }

// Every float finite and the position within PHYS_MAX_COORD. The rotation is taken as given.
bool usableMatrix(const float* m) {
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m[i])) return false;
    return usableVector(m + 12);
}

const float* strided(const float* first, int strideInBytes, int i) {
    return reinterpret_cast<const float*>(reinterpret_cast<const char*>(first) + size_t(i) * size_t(strideInBytes));
}

// Row-major pose (rows are the local axes) <-> Bullet transform (columns are the local axes).
btTransform fromMatrix(const float* m) {
    // Each row of the pose matrix becomes a column of Bullet's basis. For example, the row m[0],
    // m[1], m[2] becomes the basis column for the local x axis. toMatrix below performs the
    // inverse mapping.
    btMatrix3x3 basis(m[0], m[4], m[8], m[1], m[5], m[9], m[2], m[6], m[10]);
    return btTransform(basis, btVector3(m[12], m[13], m[14]));
}

void toMatrix(const btTransform& t, float* m) {
    const btMatrix3x3& b = t.getBasis();
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) m[row * 4 + col] = b[col][row];
        m[row * 4 + 3] = 0;
    }
    m[12] = t.getOrigin().x();
    m[13] = t.getOrigin().y();
    m[14] = t.getOrigin().z();
    m[15] = 1;
}

// The body frame's pose from Bullet's centre-of-mass pose.
btTransform bodyFrame(const physBodyRec* b) {
    btTransform t = b->rb->getWorldTransform();
    t.setOrigin(t.getOrigin() - t.getBasis() * b->com);
    return t;
}

// Writes the centre-of-mass pose for a body frame. The interpolation transform is also set, so the
// body does not interpolate from its old pose. The broadphase box is refreshed only when the body
// is in the world.
void setBodyFrame(physBodyRec* b, const btTransform& frame) {
    btTransform t = frame;
    t.setOrigin(frame.getOrigin() + frame.getBasis() * b->com);
    b->rb->setWorldTransform(t);
    b->rb->setInterpolationWorldTransform(t);
    if (b->rb->getBroadphaseHandle()) b->world->dynamics.updateSingleAabb(b->rb.get());
}

// Each creator, body and containing compound holds one reference. The last release frees the
// record and recursively releases the compound's parts.
void release(physCollision c) {
    if (!c || --c->refs > 0) return;
    for (physCollision part : c->parts) release(part);
    delete c;
}

// Places a shape by an offset matrix: the result is the shape itself or a one-child compound.
physCollision finish(physCollision c, std::unique_ptr<btCollisionShape> shape, const float* offsetMatrix) {
    if (!offsetMatrix) {
        c->shape = std::move(shape);
        return c;
    }
    c->offset = fromMatrix(offsetMatrix);
    auto wrap = std::make_unique<btCompoundShape>(false, 1);
    wrap->addChildShape(c->offset, shape.get());
    c->inner = std::move(shape);
    c->shape = std::move(wrap);
    return c;
}

// Calls f with the vertex indices of each triangle of the hull's faces, each face fanned from its
// first vertex.
template <class F>
void forEachHullTriangle(const btConvexHullComputer& hull, F f) {
    // A face of n vertices yields n-2 triangles, e.g. a quad gives two. The first triangle's
    // second vertex is the source of the edge after e0, and each later edge's source closes the
    // next triangle.
    for (int face = 0; face < hull.faces.size(); ++face) {
        const btConvexHullComputer::Edge* e0 = &hull.edges[hull.faces[face]];
        const btConvexHullComputer::Edge* e = e0->getNextEdgeOfFace();
        int b = e->getSourceVertex();
        for (e = e->getNextEdgeOfFace(); e != e0; e = e->getNextEdgeOfFace()) {
            const int c = e->getSourceVertex();
            f(e0->getSourceVertex(), b, c);
            b = c;
        }
    }
}

// Volume and centre of volume of a convex point set (tetrahedra fanned from the mean point).
float hullCentre(const std::vector<btVector3>& pts, btVector3& centre) {
    // Fewer than four points, or a near-zero volume, leave the centre at the mean of the points.
    centre.setZero();
    if (pts.empty()) return 0;
    btVector3 mean(0, 0, 0);
    for (const btVector3& p : pts) mean += p;
    mean /= btScalar(pts.size());
    centre = mean;
    if (pts.size() < 4) return 0;
    btConvexHullComputer hull;
    hull.compute(&pts[0].x(), sizeof(btVector3), int(pts.size()), 0, 0);
    btScalar volume = 0;
    btVector3 sum(0, 0, 0);
    forEachHullTriangle(hull, [&](int ia, int ib, int ic) {
        const btVector3 &a = hull.vertices[ia], &b = hull.vertices[ib], &c = hull.vertices[ic];
        // This is the signed volume of the tetrahedron (mean, a, b, c). Its centroid
        // (a+b+c+mean)/4 is weighted by that volume. The sign depends on face winding, which is
        // why the absolute value is returned.
        btScalar v = (a - mean).dot((b - mean).cross(c - mean)) / 6;
        volume += v;
        sum += v * (a + b + c + mean) / 4;
    });
    if (std::fabs(volume) > 1e-9f) centre = sum / volume;
    return std::fabs(volume);
}

// Whether the points span a volume: their hull fanned into tetrahedra from the mean of its
// vertices, summed in double so that a flat set of large coordinates does not pass on rounding.
bool spansVolume(const std::vector<btVector3>& pts) {
    btConvexHullComputer hull;
    hull.compute(&pts[0].x(), sizeof(btVector3), int(pts.size()), 0, 0);
    // A hull of fewer than four vertices is flat, a line or a point. Callers pass at least four
    // points, so &pts[0] exists.
    if (hull.vertices.size() < 4) return false;
    double mean[3] = {0, 0, 0};
    for (int v = 0; v < hull.vertices.size(); ++v)
        for (int k = 0; k < 3; ++k) mean[k] += hull.vertices[v][k] / hull.vertices.size();
    auto rel = [&](int v, double* out) {
        for (int k = 0; k < 3; ++k) out[k] = double(hull.vertices[v][k]) - mean[k];
    };
    double volume = 0;
    forEachHullTriangle(hull, [&](int ia, int ib, int ic) {
        double a[3], b[3], c[3];
        rel(ia, a);
        rel(ib, b);
        rel(ic, c);
        volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0])) /
                  6;
    });
    // The threshold is an absolute volume in coordinate units cubed, independent of the set's
    // scale.
    return std::fabs(volume) > 1e-3;
}

// Volume and centre of volume of any collision, in its own frame.
float collisionCentre(const physCollisionRec* c, btVector3& centre) {
    float volume = 0;
    centre.setZero();
    // Tree and Empty kinds report zero volume and a centre at their offset origin. A box is
    // centred on its own origin.
    switch (c->kind) {
        case physCollisionRec::Hull:
            volume = hullCentre(c->points, centre);
            break;
        case physCollisionRec::Box:
            volume = 8 * c->boxHalf.x() * c->boxHalf.y() * c->boxHalf.z();
            break;
        // A compound's centre is the volume-weighted mean of its parts' centres. Each part's
        // centre already includes that part's own offset. Parts of zero volume add nothing.
        case physCollisionRec::Compound: {
            btVector3 sum(0, 0, 0);
            for (physCollision part : c->parts) {
                btVector3 pc;
                float v = collisionCentre(part, pc);
                sum += v * pc;
                volume += v;
            }
            if (volume > 0) centre = sum / volume;
            break;
        }
        default:
            break;
    }
    centre = c->offset * centre;
    return volume;
}

btCollisionShape* bodyShape(physBodyRec* b) {
    return b->comShift ? static_cast<btCollisionShape*>(b->comShift.get()) : b->collision->shape.get();
}

// Removing and re-adding the body lets the world file it anew as static or dynamic. Reading the
// frame first and writing it back afterwards keeps the pose and refreshes its broadphase box for
// the current shape.
void applyMass(physBodyRec* b) {
    btDiscreteDynamicsWorld& dyn = b->world->dynamics;
    dyn.removeRigidBody(b->rb.get());
    btTransform frame = bodyFrame(b);
    b->rb->setCollisionShape(bodyShape(b));
    if (b->mass > 0) {
        b->rb->setCollisionFlags(b->rb->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT);
        b->rb->setMassProps(b->mass, b->inertia);
    } else {
        b->rb->setCollisionFlags(b->rb->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
        b->rb->setMassProps(0, btVector3(0, 0, 0));
    }
    b->rb->updateInertiaTensor();
    dyn.addRigidBody(b->rb.get());
    // Gravity is set back to zero after each add, matching the gravity-free world.
    b->rb->setGravity(btVector3(0, 0, 0));
    setBodyFrame(b, frame);
}

// The swept sphere radius is half the smallest extent of the shape's local box. For example, half
// extents (0.5,1,2) give extents (1,2,4), so r = 0.5 and the motion threshold is 0.025.
void updateContinuous(physBodyRec* b, bool on) {
    if (!on) {
        b->rb->setCcdMotionThreshold(0);
        b->rb->setCcdSweptSphereRadius(0);
        return;
    }
    btVector3 lo, hi;
    bodyShape(b)->getAabb(btTransform::getIdentity(), lo, hi);
    btVector3 ext = hi - lo;
    btScalar r = std::max<btScalar>(0, std::min({ext.x(), ext.y(), ext.z()}) * 0.5f);
    b->rb->setCcdMotionThreshold(r * 0.05f);
    b->rb->setCcdSweptSphereRadius(r);
}

void preTick(btDynamicsWorld* dyn, btScalar) {
    auto* w = static_cast<physWorldRec*>(dyn->getWorldUserInfo());
    // The loop runs over a snapshot taken at the start of each tick, so bodies created during a
    // callback join on the next tick.
    w->stepList = w->bodies;
    for (physBody b : w->stepList) {
        // Static, outside and sleeping bodies get no force callback and keep their forces.
        if (b->mass <= 0 || b->outside || !b->rb->isActive()) continue;
        // Forces are cleared before the callback, so only forces applied inside it act during this
        // tick.
        b->rb->clearForces();
        if (b->forceCallback) b->forceCallback(b);
    }
}

void postTick(btDynamicsWorld* dyn, btScalar) {
    auto* w = static_cast<physWorldRec*>(dyn->getWorldUserInfo());
    w->stepList = w->bodies;
    for (physBody b : w->stepList) {
        if (b->mass <= 0 || b->outside || !b->rb->isActive()) continue;
        btVector3 p = bodyFrame(b).getOrigin();
        // The test uses the body frame origin, not the centre of mass. The bounds are inclusive.
        if (p.x() < w->sizeMin.x() || p.y() < w->sizeMin.y() || p.z() < w->sizeMin.z() || p.x() > w->sizeMax.x() ||
            p.y() > w->sizeMax.y() || p.z() > w->sizeMax.z()) {
            // In this file outside is only ever set, never cleared. Such a body stays out of
            // simulation and is skipped by both tick callbacks.
            b->outside = true;
            b->rb->setActivationState(DISABLE_SIMULATION);
            b->rb->setLinearVelocity(btVector3(0, 0, 0));
            b->rb->setAngularVelocity(btVector3(0, 0, 0));
            continue;
        }
        if (b->transformCallback) {
            float m[16];
            toMatrix(bodyFrame(b), m);
            b->transformCallback(b, m);
        }
    }
}

// The rigid body leaves the world before the record owning it is deleted. The body's reference to
// its collision is dropped.
void destroy(physWorld world, physBody body) {
    world->dynamics.removeRigidBody(body->rb.get());
    release(body->collision);
    delete body;
}

}  // namespace

physWorld physCreateWorld(physAllocHook, physFreeHook) {
    auto* w = new physWorldRec;
    // Polyhedral shapes get whole faces of contacts against triangles in the step they touch.
    w->config.setConvexConvexMultipointIterations();
    w->dynamics.setGravity(btVector3(0, 0, 0));
    w->dynamics.setInternalTickCallback(preTick, w, true);
    w->dynamics.setInternalTickCallback(postTick, w, false);
    // Both callbacks are kept: setInternalTickCallback replaces only the one of its kind.
    w->filter.w = w;
    // Every broadphase pair passes through Filter, which needs filter.w set first.
    w->dynamics.getPairCache()->setOverlapFilterCallback(&w->filter);
    return w;
}

void physDestroyWorld(physWorld world) {
    if (!world) return;
    // Bodies are destroyed before the world record that owns their dynamics world.
    physDestroyAllBodies(world);
    delete world;
}

int physDefaultGroupId(physWorld) { return 0; }

// The group arguments are ignored: one world-wide flag controls pairs of non-static bodies in
// Filter.
void physSetMaterialCollidable(physWorld world, int, int, int collidable) { world->collidable = collidable != 0; }

void physSetWorldSize(physWorld world, const float* minPoint, const float* maxPoint) {
    // If any coordinate is non-finite or beyond PHYS_MAX_COORD, the call changes nothing. The min
    // and max points are not reordered.
    if (!usableVector(minPoint) || !usableVector(maxPoint)) return;
    world->sizeMin = btVector3(minPoint[0], minPoint[1], minPoint[2]);
    world->sizeMax = btVector3(maxPoint[0], maxPoint[1], maxPoint[2]);
}

void physSetSolverModel(physWorld world, int model) {
    // Model 0 gives 20 solver iterations. Other values give at least 2, so 1 or a negative value
    // becomes 2 and 8 stays 8.
    world->dynamics.getSolverInfo().m_numIterations = model == 0 ? 20 : std::max(2, model);
}

void physSetFrictionModel(physWorld world, int model) {
    // 0: friction solved with the contacts in every iteration; otherwise friction once.
    int& mode = world->dynamics.getSolverInfo().m_solverMode;
    if (model == 0)
        mode &= ~SOLVER_DISABLE_VELOCITY_DEPENDENT_FRICTION_DIRECTION;
    else
        mode |= SOLVER_DISABLE_VELOCITY_DEPENDENT_FRICTION_DIRECTION;
}

void physSetMinimumFrameRate(physWorld world, float frameRate) {
    if (frameRate > 0 && std::isfinite(frameRate)) world->minFrameRate = frameRate;
}

void physUpdate(physWorld world, float timeStep) {
    if (!(timeStep > 0) || !std::isfinite(timeStep)) return;
    // Substeps are sized so none is longer than 1/minFrameRate. For example, 1/30 s at 60 gives 2
    // - 1e-4, which rounds up to 2 steps of 1/60 s. Without the 1e-4 a rounding result of 2.00001
    // would become 3. A step of 0.02 s gives 2 steps of 0.01 s.
    int steps = std::max(1, int(std::ceil(timeStep * world->minFrameRate - 1e-4f)));
    float sub = timeStep / float(steps);
    // A max substep count of 0 makes Bullet take exactly one step of sub, with no fixed-step
    // accumulation.
    for (int i = 0; i < steps; ++i) world->dynamics.stepSimulation(sub, 0);
}

physCollision physCreateTreeCollision(physWorld, physTreeFaceCallback) {
    auto* c = new physCollisionRec;
    c->kind = physCollisionRec::Tree;
    return c;
}

// The old shape is dropped and a new empty mesh collects faces until physTreeEndBuild.
void physTreeBeginBuild(physCollision tree) {
    tree->shape.reset();
    tree->mesh = std::make_unique<btTriangleMesh>();
}

int physTreeAddFace(physCollision tree, int vertexCount, const float* vertices, int strideInBytes, int) {
    // Faces are rejected with 0 outside a build, with fewer than three vertices, or when any
    // vertex is unusable. A rejected face adds no triangle at all.
    if (!tree->mesh || vertexCount < 3 || !vertices) return 0;
    for (int i = 0; i < vertexCount; ++i)
        if (!usableVector(strided(vertices, strideInBytes, i))) return 0;
    auto vertex = [&](int i) {
        const float* v = strided(vertices, strideInBytes, i);
        return btVector3(v[0], v[1], v[2]);
    };
    btVector3 first = vertex(0);
    // The polygon is fanned from its first vertex: n vertices become n-2 triangles.
    for (int i = 1; i + 1 < vertexCount; ++i) tree->mesh->addTriangle(first, vertex(i), vertex(i + 1), false);
    return 1;
}

void physTreeEndBuild(physCollision tree, int) {
    // Ending without a begin, or with no faces, gives an empty shape rather than a triangle mesh.
    if (!tree->mesh) tree->mesh = std::make_unique<btTriangleMesh>();
    if (tree->mesh->getNumTriangles() == 0)
        tree->shape = std::make_unique<btEmptyShape>();
    else
        tree->shape = std::make_unique<btBvhTriangleMeshShape>(tree->mesh.get(), true);
}

physCollision physCreateConvexHull(physWorld, int count, const float* points, int strideInBytes,
                                   const float* offsetMatrix) {
    // Null points, fewer than four points, or an unusable offset return null with nothing
    // allocated.
    if (!points || count < 4 || (offsetMatrix && !usableMatrix(offsetMatrix))) return nullptr;
    std::vector<btVector3> pts;
    pts.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const float* p = strided(points, strideInBytes, i);
        if (!usableVector(p)) return nullptr;
        pts.emplace_back(p[0], p[1], p[2]);
    }
    if (!spansVolume(pts)) return nullptr;
    auto* c = new physCollisionRec;
    c->kind = physCollisionRec::Hull;
    // The points are kept for hullCentre, because the Bullet shape is reduced by
    // optimizeConvexHull.
    c->points = std::move(pts);
    auto hull = std::make_unique<btConvexHullShape>(&c->points[0].x(), int(c->points.size()), int(sizeof(btVector3)));
    hull->optimizeConvexHull();
    // Polyhedral features feed the multipoint convex contacts enabled in physCreateWorld.
    hull->initializePolyhedralFeatures();
    return finish(c, std::move(hull), offsetMatrix);
}

physCollision physCreateCompound(physWorld, int count, const physCollision* parts) {
    auto* c = new physCollisionRec;
    c->kind = physCollisionRec::Compound;
    // The capacity is clamped at zero, so a negative count gives an empty compound.
    auto compound = std::make_unique<btCompoundShape>(true, std::max(count, 0));
    for (int i = 0; parts && i < count; ++i) {
        physCollision part = parts[i];
        // Parts that are null, have no shape, or are trees are skipped. Each kept part gains a
        // reference, which release drops when the compound goes.
        if (!part || !part->shape || part->kind == physCollisionRec::Tree) continue;
        ++part->refs;
        c->parts.push_back(part);
        // Children sit at identity, since each part's own offset lives in its wrapper shape.
        compound->addChildShape(btTransform::getIdentity(), part->shape.get());
    }
    if (c->parts.empty()) {
        c->shape = std::make_unique<btEmptyShape>();
        return c;
    }
    c->shape = std::move(compound);
    return c;
}

physCollision physCreateBox(physWorld, float sizeX, float sizeY, float sizeZ, const float* offsetMatrix) {
    // Sizes are full edge lengths, and their signs are ignored. For example, (2,-4,6) gives half
    // extents (1,2,3) and a volume of 48.
    if (!usable(sizeX) || !usable(sizeY) || !usable(sizeZ) || (offsetMatrix && !usableMatrix(offsetMatrix)))
        return nullptr;
    auto* c = new physCollisionRec;
    c->kind = physCollisionRec::Box;
    c->boxHalf = btVector3(std::fabs(sizeX), std::fabs(sizeY), std::fabs(sizeZ)) * 0.5f;
    auto box = std::make_unique<btBoxShape>(c->boxHalf);
    box->initializePolyhedralFeatures();
    return finish(c, std::move(box), offsetMatrix);
}

void physReleaseCollision(physWorld, physCollision collision) { release(collision); }

// The inertia is for unit mass about the shape origin, and trees report zero. The centre is the
// centre of volume in the collision's frame. Either output may be null.
void physCalcInertia(physCollision collision, float* inertia, float* centre) {
    btVector3 c;
    collisionCentre(collision, c);
    btVector3 i(0, 0, 0);
    if (collision->shape && collision->kind != physCollisionRec::Tree) collision->shape->calculateLocalInertia(1, i);
    for (int k = 0; k < 3; ++k) {
        if (inertia) inertia[k] = i[k];
        if (centre) centre[k] = c[k];
    }
}

// A new body starts static with zero mass and its centre of mass at the frame origin. It uses the
// collision shape directly and takes one reference to it.
physBody physCreateBody(physWorld world, physCollision collision) {
    if (!world || !collision || !collision->shape) return nullptr;
    auto* b = new physBodyRec;
    b->world = world;
    b->collision = collision;
    ++collision->refs;
    btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, collision->shape.get());
    b->rb = std::make_unique<btRigidBody>(info);
    b->rb->setUserPointer(b);
    b->rb->setCollisionFlags(b->rb->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
    world->dynamics.addRigidBody(b->rb.get());
    b->rb->setGravity(btVector3(0, 0, 0));
    world->bodies.push_back(b);
    return b;
}

void physDestroyBody(physWorld world, physBody body) {
    if (!world || !body) return;
    // A body not in this world's list is ignored, so a second destroy of the same pointer does
    // nothing here.
    auto it = std::find(world->bodies.begin(), world->bodies.end(), body);
    if (it == world->bodies.end()) return;
    world->bodies.erase(it);
    destroy(world, body);
}

void physDestroyAllBodies(physWorld world) {
    if (!world) return;
    std::vector<physBody> bodies;
    // The list is emptied first, so it already holds none of the bodies while they are destroyed.
    bodies.swap(world->bodies);
    for (physBody b : bodies) destroy(world, b);
}

int physSetMatrix(physBody body, const float* matrix) {
    // Any non-finite element, or a position beyond PHYS_MAX_COORD, rejects the whole matrix with
    // 0.
    if (!usableMatrix(matrix)) return 0;
    setBodyFrame(body, fromMatrix(matrix));
    return 1;
}

void physSetContinuousCollision(physBody body, int on) { updateContinuous(body, on != 0); }

// ACTIVE_TAG lets the body fall asleep later, while DISABLE_DEACTIVATION keeps it awake. Bodies
// outside the world keep DISABLE_SIMULATION.
void physSetAutoFreeze(physBody body, int on) {
    body->autoFreeze = on != 0;
    if (body->outside) return;
    if (body->autoFreeze)
        body->rb->forceActivationState(ACTIVE_TAG);
    else
        body->rb->forceActivationState(DISABLE_DEACTIVATION);
}

void physUnfreezeBody(physWorld, physBody body) {
    if (body->outside) return;
    body->rb->activate(true);
}

void physSetUserData(physBody body, void* data) { body->userData = data; }

void* physGetUserData(physBody body) { return body->userData; }

void physSetForceCallback(physBody body, physForceCallback callback) { body->forceCallback = callback; }

void physSetTransformCallback(physBody body, physTransformCallback callback) { body->transformCallback = callback; }

// The shape is wrapped and shifted by minus the centre, so Bullet's origin lands on the centre of
// mass. For com (0,1,0), the collision sits at (0,-1,0) inside the wrapper. A zero centre drops
// the wrapper.
void physSetCentreOfMass(physBody body, const float* centre) {
    if (!usableVector(centre)) return;
    // The frame is read under the old centre and written back under the new one, so the body does
    // not move.
    btTransform frame = bodyFrame(body);
    body->com = btVector3(centre[0], centre[1], centre[2]);
    if (body->com.isZero()) {
        body->comShift.reset();
    } else {
        body->comShift = std::make_unique<btCompoundShape>(false, 1);
        btTransform shift = btTransform::getIdentity();
        shift.setOrigin(-body->com);
        body->comShift->addChildShape(shift, body->collision->shape.get());
    }
    bool ccd = body->rb->getCcdMotionThreshold() > 0;
    body->world->dynamics.removeRigidBody(body->rb.get());
    body->rb->setCollisionShape(bodyShape(body));
    body->world->dynamics.addRigidBody(body->rb.get());
    body->rb->setGravity(btVector3(0, 0, 0));
    setBodyFrame(body, frame);
    // CCD sizes come from the shape's bounds, which the shift changes, so they are recomputed when
    // CCD was on.
    if (ccd) updateContinuous(body, true);
}

void physSetMassMatrix(physBody body, float mass, float ixx, float iyy, float izz) {
    if (!std::isfinite(mass) || !std::isfinite(ixx) || !std::isfinite(iyy) || !std::isfinite(izz)) return;
    body->mass = mass > 0 ? mass : 0;
    // Inertia is clamped to between mass/100 and mass*100. For example, mass 2 turns 0.001 into
    // 0.02 and 500 into 200. At zero mass every inertia is 0.
    auto clampInertia = [&](float v) { return std::clamp(v, body->mass / 100, body->mass * 100); };
    body->inertia = btVector3(clampInertia(ixx), clampInertia(iyy), clampInertia(izz));
    applyMass(body);
    // Setting mass wakes the body unless it has left the world.
    if (!body->outside) body->rb->forceActivationState(body->autoFreeze ? ACTIVE_TAG : DISABLE_DEACTIVATION);
}

void physSetForce(physBody body, const float* force) {
    if (!std::isfinite(force[0]) || !std::isfinite(force[1]) || !std::isfinite(force[2])) return;
    // This replaces any accumulated force. preTick clears forces before the force callback on
    // awake dynamic bodies, so such bodies keep this force only when it is set from that callback.
    body->rb->clearForces();
    body->rb->applyCentralForce(btVector3(force[0], force[1], force[2]));
}
