// The box trace: an axis-aligned box swept through the solid brushes of every BSP model.
//
// Brushes of the world come from the leaves of its node tree that the moving box passes
// through (the segment is split at each node plane, as far as the box reaches across it) and
// whose bounds overlap the swept box; they are clipped front to back as the walk reaches them,
// and a part of the tree that lies beyond the nearest hit so far is not entered. A brush lying
// in several leaves is clipped once per trace (a stamp per brush), and not at all when it lies
// more than a unit away from the part of the move inside the leaf (brush bounds from its axial
// sides). For a move that starts in the map's open space every brush the box can touch lies in
// a leaf that the walk reaches, so the end, fraction, plane and model are those of clipping
// every brush of the world in turn; which brush the flags describe may differ.
// Brush models of "phys_model" entities are traced where their transform has carried them.
//
// Cost: a walk down the tree along the move and a clip per brush near it. Axial planes (most
// node planes and brush sides) are read through one coordinate. The first trace of a map builds
// compact copies of its nodes, brushes and brush sides (32, 40 and 28 bytes each); after that a
// trace allocates nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "game/g_local.h"
#include "vok/base/Log.h"
#include "vok/scene/Q3BSP.h"

using vok::math::Plane;
using vok::math::Vector3f;
using namespace vok::scene;

int traceBrushes[MAX_TRACE_BRUSHES];
int traceBrushCount = 0;
Plane traceHitPlaneRecord;

namespace {

const float kEpsilon = 1.0f / 32.0f;
const float kNoHit = 99999.9f;

// How a plane's distance is taken: an axial plane (normal +1 or -1 on one axis, 0 on the
// others) reads one coordinate times the sign; the distances come out as the full dot product
// gives them.
enum : int { AXIS_X, AXIS_Y, AXIS_Z, AXIS_NONE };
struct PlaneKind {
    int axis;    // AXIS_*
    float sign;  // the axial normal's component: 1 or -1
};

PlaneKind planeKind(const Plane& p) {
    for (int a = 0; a < 3; ++a) {
        int o1 = (a + 1) % 3, o2 = (a + 2) % 3;
        if (p.normal[o1] == 0 && p.normal[o2] == 0 && (p.normal[a] == 1 || p.normal[a] == -1))
            return {a, p.normal[a]};
    }
    return {AXIS_NONE, 1};
}

// What the trace keeps per map, built once per map, so that a trace reads few and mostly
// adjacent records:
// - every node of the world's tree with its plane and the plane's kind;
// - every brush with its contents, its sides, its bounds (from its axial sides; a brush
//   without an axial side on an axis is unbounded there) and its stamp (equal to the running
//   stamp once the brush has been listed in this trace);
// - every brush side with its plane, the plane's kind and its surface.
// The key holds the map's arrays, counts and generation and three sampled planes, so a new
// map in the place of an old one is noticed.
struct WalkNode {
    Plane plane;
    int children[2];
    PlaneKind kind;
};

struct BrushInfo {
    Vector3f mins;
    int contents;
    Vector3f maxs;
    unsigned stamp;
    int firstSide, numSides;
};

struct SideInfo {
    Plane plane;
    PlaneKind kind;
    int surface;
};

struct MapCache {
    const Q3BSP* map = nullptr;
    const BSPBrush* brushes = nullptr;
    const Plane* planes = nullptr;
    const BSPNode* nodes = nullptr;
    const BSPBrushSide* sides = nullptr;
    int numBrushes = -1, numPlanes = -1, numNodes = -1, numLeaves = -1, numSides = -1;
    unsigned generation = 0;
    Plane samples[3];
    int sampleIndex[3] = {0, 0, 0};
    std::vector<WalkNode> nodeInfo;
    std::vector<BrushInfo> brushInfo;
    std::vector<SideInfo> sideInfo;
    unsigned stamp = 0;
} cache;

// The planes sampled for the key: the first, the middle and the last (none without planes).
int samplePlane(int numPlanes, int i) { return (numPlanes - 1) * i / 2; }

bool sameBytes(const Plane& a, const Plane& b) {
    static_assert(sizeof(Plane) == 16);
    std::uint64_t x[2], y[2];
    std::memcpy(x, &a, sizeof x);
    std::memcpy(y, &b, sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

// With the plane count already matched: the samples compared as bytes.
bool sameSamples(const MapCache& c, const Q3BSP* map) {
    if (c.numPlanes <= 0)
        return true;
    const Plane* planes = map->planes();
    return sameBytes(c.samples[0], planes[c.sampleIndex[0]]) && sameBytes(c.samples[1], planes[c.sampleIndex[1]]) &&
           sameBytes(c.samples[2], planes[c.sampleIndex[2]]);
}

void updateCache(const Q3BSP* map) {
    MapCache& c = cache;
    if (c.map == map && c.brushes == map->brushes() && c.planes == map->planes() && c.nodes == map->nodes() &&
        c.numBrushes == map->numBrushes() && c.numPlanes == map->numPlanes() && c.numNodes == map->numNodes() &&
        c.numLeaves == map->numLeaves() && c.sides == map->brushsides() && c.numSides == map->numBrushsides() &&
        c.generation == mapGeneration && sameSamples(c, map))
        return;
    c.map = map;
    c.brushes = map->brushes();
    c.planes = map->planes();
    c.nodes = map->nodes();
    c.numBrushes = map->numBrushes();
    c.numPlanes = map->numPlanes();
    c.numNodes = map->numNodes();
    c.numLeaves = map->numLeaves();
    c.sides = map->brushsides();
    c.numSides = map->numBrushsides();
    c.generation = mapGeneration;
    for (int i = 0; i < 3; ++i) {
        c.sampleIndex[i] = c.numPlanes > 0 ? samplePlane(c.numPlanes, i) : 0;
        c.samples[i] = c.numPlanes > 0 ? map->planes()[c.sampleIndex[i]] : Plane();
    }
    std::vector<PlaneKind> kinds(size_t(c.numPlanes));
    for (int i = 0; i < c.numPlanes; ++i)
        kinds[size_t(i)] = planeKind(map->planes()[i]);
    c.nodeInfo.resize(size_t(c.numNodes));
    for (int i = 0; i < c.numNodes; ++i) {
        const BSPNode& node = map->nodes()[i];
        c.nodeInfo[size_t(i)] = {map->planes()[node.plane], {node.children[0], node.children[1]},
                                 kinds[size_t(node.plane)]};
    }
    c.sideInfo.resize(size_t(c.numSides));
    for (int i = 0; i < c.numSides; ++i) {
        const BSPBrushSide& side = map->brushsides()[i];
        c.sideInfo[size_t(i)] = {map->planes()[side.plane], kinds[size_t(side.plane)], side.texture};
    }
    const float inf = 1e30f;
    c.brushInfo.resize(size_t(c.numBrushes));
    for (int b = 0; b < c.numBrushes; ++b) {
        const BSPBrush& brush = map->brushes()[b];
        BrushInfo& info = c.brushInfo[size_t(b)];
        info = {Vector3f(-inf, -inf, -inf), map->surfaces()[brush.texture].contents, Vector3f(inf, inf, inf), 0,
                brush.brushside, brush.n_brushsides};
        for (int k = 0; k < brush.n_brushsides; ++k) {
            const SideInfo& side = c.sideInfo[size_t(brush.brushside + k)];
            PlaneKind kind = side.kind;
            if (kind.axis == AXIS_NONE)
                continue;
            float d = side.plane.d;
            if (kind.sign < 0)
                info.mins[kind.axis] = -d;
            else
                info.maxs[kind.axis] = d;
        }
    }
    c.stamp = 0;
}

void nextStamp() {
    if (++cache.stamp == 0) {
        for (BrushInfo& info : cache.brushInfo)
            info.stamp = 0;
        cache.stamp = 1;
    }
}

// The map and generation that the gathering-limit warning was given for.
const Q3BSP* warnedMap = nullptr;
unsigned warnedGeneration = 0;

// The plane of a brush model side moved by its entity's transform (rotation about the model
// offset c, then translation t). Rows 0 to 2 of the transform are the model's axes in world
// space, so a normal turns as n.x * row0 + n.y * row1 + n.z * row2.
Plane movedPlane(const Plane& p, const float* T, const Vector3f& c) {
    Vector3f n = p.normal;
    Vector3f nm(T[0] * n.x + T[4] * n.y + T[8] * n.z,
                T[1] * n.x + T[5] * n.y + T[9] * n.z,
                T[2] * n.x + T[6] * n.y + T[10] * n.z);
    Vector3f t(T[12], T[13], T[14]);
    float h = n.dot(c) - p.d;
    return Plane(nm, nm.dot(c + t - nm * h));
}

// The corner of the box that lies deepest behind a plane of normal n.
inline Vector3f cornerFor(const Vector3f& n, const Vector3f& mins, const Vector3f& maxs) {
    return Vector3f(n.x < 0 ? maxs.x : mins.x, n.y < 0 ? maxs.y : mins.y, n.z < 0 ? maxs.z : mins.z);
}

// Clips the box against one brush (the state's start, clipEnd and endPos). Returns false when
// the box starts inside the brush: the trace then ends.
struct BrushClip {
    EntityServices& s;
    const Vector3f& start;
    const Vector3f& mins;
    const Vector3f& maxs;
    // For an axial plane of sign g on axis a: g times the corner's coordinate, [a][g < 0].
    float axialCorner[3][2];

    BrushClip(EntityServices& services, const Vector3f& start, const Vector3f& mins, const Vector3f& maxs)
        : s(services), start(start), mins(mins), maxs(maxs) {
        for (int a = 0; a < 3; ++a) {
            axialCorner[a][0] = mins[a];
            axialCorner[a][1] = -maxs[a];
        }
    }

    // A brush where the map places it.
    bool clip(int brushIndex, int model) { return clipSides<false>(brushIndex, model, nullptr, nullptr); }
    // A brush of a model carried by transform T about offset.
    bool clipMoved(int brushIndex, int model, const float* T, const Vector3f& offset) {
        return clipSides<true>(brushIndex, model, T, &offset);
    }

private:
    template <bool Moved>
    bool clipSides(int brushIndex, int model, const float* T, const Vector3f* offset) {
        const BrushInfo& brush = cache.brushInfo[size_t(brushIndex)];
        // The working fields are kept in locals and stored once the brush is done.
        const Vector3f st = start, ce = s.endPos;
        bool startSolid = true, endInSolid = true;
        float enter = -1, leave = 1;
        const Plane* candidate = nullptr;
        int candidateSurface = -1;
        const Vector3f* lastNormal = nullptr;  // the normal of the last side tested
        Plane moved[2];                        // a moved model's plane and its candidate
        auto finish = [&] {
            s.startPos = st;
            s.clipEnd = ce;
            if (lastNormal)
                s.cornerOffset = cornerFor(*lastNormal, mins, maxs);
            s.startSolid = startSolid;
            s.endInSolid = endInSolid;
        };
        const SideInfo* sides = cache.sideInfo.data() + brush.firstSide;
        for (int k = 0; k < brush.numSides; ++k) {
            const SideInfo& side = sides[k];
            const Plane* plane = &side.plane;
            if constexpr (Moved)
                plane = &(moved[0] = movedPlane(side.plane, T, *offset));
            lastNormal = &plane->normal;
            // k0 is the offset of the box corner from the plane; d1 and d2 the corner's
            // distances at the two ends.
            float k0, d1, d2;
            if (!Moved && side.kind.axis != AXIS_NONE) {
                const int a = side.kind.axis;
                const float g = side.kind.sign;
                k0 = axialCorner[a][g < 0] - plane->d;
                d1 = g * st[a] + k0;
                d2 = g * ce[a] + k0;
            } else {
                const Vector3f& n = plane->normal;
                k0 = n.dot(cornerFor(n, mins, maxs)) - plane->d;
                d1 = n.dot(st) + k0;
                d2 = n.dot(ce) + k0;
            }
            if (d1 > 0)
                startSolid = false;
            if (d2 > 0)
                endInSolid = false;
            if (d1 > 0 && (d2 >= kEpsilon || d2 >= d1)) {
                finish();
                return true;
            }
            if (d1 <= 0 && d2 <= 0)
                continue;
            if (d1 > d2) {
                float f = (d1 - kEpsilon) / (d1 - d2);
                if (f < 0)
                    f = 0;
                if (f > enter) {
                    enter = f;
                    if constexpr (Moved)
                        candidate = &(moved[1] = moved[0]);
                    else
                        candidate = plane;
                    candidateSurface = side.surface;
                }
            } else {
                float f = (d1 + kEpsilon) / (d1 - d2);
                if (f > 1)
                    f = 1;
                if (f < leave)
                    leave = f;
            }
        }
        finish();
        if (s.startSolid) {
            s.endPos = s.startPos + (s.clipEnd - s.startPos) * leave;
            s.fraction = 0;
            s.hitSurface = -1;
            s.hitModel = -1;
            s.hitPlane = nullptr;
            return false;
        }
        // A side whose fraction is not a number (distances that overflow) is no candidate; a
        // brush without one is not entered.
        if (candidate && enter < leave) {
            s.endInSolid = false;
            s.endPos = s.startPos + (s.clipEnd - s.startPos) * enter;
            traceHitPlaneRecord = *candidate;
            s.hitPlane = &traceHitPlaneRecord;
            s.hitSurface = candidateSurface;
            s.hitModel = model;
            s.fraction = s.fraction == kNoHit ? enter : s.fraction * enter;
        }
        return true;
    }
};

// Closed intervals: touching counts as overlap.
inline bool overlapsNode(const Vector3f& lo, const Vector3f& hi, const int mins[3], const int maxs[3]) {
    return !(float(maxs[0]) < lo.x || float(mins[0]) > hi.x || float(maxs[1]) < lo.y || float(mins[1]) > hi.y ||
             float(maxs[2]) < lo.z || float(mins[2]) > hi.z);
}

// (All six compared before the branch: for a long move the answer is no pattern.)
inline bool overlapsModel(const Vector3f& lo, const Vector3f& hi, const Vector3f& mins, const Vector3f& maxs) {
    return !((lo.x > maxs.x) | (hi.x < mins.x) | (lo.y > maxs.y) | (hi.y < mins.y) | (lo.z > maxs.z) | (hi.z < mins.z));
}

// The walk of the world's tree for one trace: the box as a centre offset and half extents and
// the contents mask. A part of the segment that starts at or beyond `reached` is not walked:
// `reached` is the fraction of the nearest hit so far (infinite before the first), and minus
// infinity once a brush has found the start inside it (the trace then ends).
struct TreeWalk {
    EntityServices& s;
    BrushClip& clipper;
    const Q3BSP* map;
    Vector3f centre, extents;
    int mask;
    const WalkNode* nodes = cache.nodeInfo.data();
    BrushInfo* brushes = cache.brushInfo.data();
    const unsigned stamp = cache.stamp;
    float reached = std::numeric_limits<float>::infinity();

    bool ended() const { return reached == -std::numeric_limits<float>::infinity(); }

    // The part of the segment from fraction f1 (point p1) to f2 (point p2) in the subtree of n.
    void walk(int n, float f1, float f2, Vector3f p1, Vector3f p2) {
        if (f1 >= reached)
            return;
        while (n >= 0) {
            const WalkNode& node = nodes[n];
            float t1, t2, offset;
            if (node.kind.axis != AXIS_NONE) {
                const int a = node.kind.axis;
                t1 = node.kind.sign * p1[a] - node.plane.d;
                t2 = node.kind.sign * p2[a] - node.plane.d;
                offset = extents[a];
            } else {
                const Vector3f& nv = node.plane.normal;
                t1 = node.plane.distanceFromPlane(p1);
                t2 = node.plane.distanceFromPlane(p2);
                offset = std::fabs(nv.x) * extents.x + std::fabs(nv.y) * extents.y + std::fabs(nv.z) * extents.z;
            }
            // One unit of slack keeps brushes that the clip's 1/32 margins reach on the walked side.
            // (Both ends are compared before the branch: which side a node sends the move to
            // is data the branch predictor cannot learn.)
            if ((t1 >= offset + 1) & (t2 >= offset + 1)) {
                n = node.children[0];
                continue;
            }
            if ((t1 < -offset - 1) & (t2 < -offset - 1)) {
                n = node.children[1];
                continue;
            }
            const float kSplit = 0.125f;
            int side;
            float frac, frac2;
            if (t1 < t2) {
                float inv = 1.0f / (t1 - t2);
                side = 1;
                frac2 = (t1 + offset + kSplit) * inv;
                frac = (t1 - offset - kSplit) * inv;
            } else if (t1 > t2) {
                float inv = 1.0f / (t1 - t2);
                side = 0;
                frac2 = (t1 - offset - kSplit) * inv;
                frac = (t1 + offset + kSplit) * inv;
            } else {
                side = 0;
                frac = 1;
                frac2 = 0;
            }
            frac = std::clamp(frac, 0.0f, 1.0f);
            frac2 = std::clamp(frac2, 0.0f, 1.0f);
            // The near side up to the split, then the far side from it (in this loop).
            const int far = node.children[side ^ 1];
            walk(node.children[side], f1, f1 + (f2 - f1) * frac, p1, p1 + (p2 - p1) * frac);
            const float midf = f1 + (f2 - f1) * frac2;
            if (midf >= reached)
                return;
            p1 = p1 + (p2 - p1) * frac2;
            f1 = midf;
            n = far;
        }
        leaf(-(n + 1), p1, p2);
        reached = ended() ? reached : s.fraction == kNoHit ? std::numeric_limits<float>::infinity() : s.fraction;
    }

    // Clips the brushes of a reached leaf that were not listed before in this trace. lo and hi
    // bound the box over the part of the move inside the leaf, a unit wider; a brush outside
    // them is left for another leaf of the walk to reach.
    void leaf(int index, const Vector3f& p1, const Vector3f& p2) {
        const BSPLeaf& leaf = s.bspLeaves[index];
        if (leaf.n_leafbrushes == 0 || !overlapsNode(s.sweptMins, s.sweptMaxs, leaf.mins, leaf.maxs))
            return;
        Vector3f lo, hi;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(p1[a], p2[a]) - extents[a] - 1;
            hi[a] = std::max(p1[a], p2[a]) + extents[a] + 1;
        }
        const int* list = s.bspLeafBrushes + leaf.leafbrush;
        for (int k = 0; k < leaf.n_leafbrushes; ++k) {
            const int b = list[k];
            BrushInfo& info = brushes[b];
            if (info.stamp == stamp)
                continue;
            const Vector3f& bmin = info.mins;
            const Vector3f& bmax = info.maxs;
            if (bmin.x > hi.x || bmax.x < lo.x || bmin.y > hi.y || bmax.y < lo.y || bmin.z > hi.z || bmax.z < lo.z)
                continue;
            if (traceBrushCount >= MAX_TRACE_BRUSHES) {
                warnFull();
                continue;
            }
            info.stamp = stamp;
            traceBrushes[traceBrushCount++] = b;
            if ((info.contents & mask) && !clipper.clip(b, 0)) {
                reached = -std::numeric_limits<float>::infinity();
                return;
            }
        }
    }

    void warnFull() const {
        if (warnedMap == map && warnedGeneration == mapGeneration)
            return;
        warnedMap = map;
        warnedGeneration = mapGeneration;
        vok::base::logstream() << "EntityServices::gatherNodeBrushes: WARNING: more than " << MAX_TRACE_BRUSHES
                               << " brushes in one trace; the rest are not tested\n";
    }
};

// The walk of the running trace (traceBox sets it around gatherNodeBrushes).
TreeWalk* currentWalk = nullptr;

}  // namespace

bool EntityServices::boxOverlapsNode(const int mins[3], const int maxs[3]) const {
    return overlapsNode(sweptMins, sweptMaxs, mins, maxs);
}

bool EntityServices::boxOverlapsModel(const Vector3f& mins, const Vector3f& maxs) const {
    return overlapsModel(sweptMins, sweptMaxs, mins, maxs);
}

void EntityServices::gatherNodeBrushes(int n) {
    currentWalk->walk(n, 0, 1, startPos + currentWalk->centre, endPos + currentWalk->centre);
}

void EntityServices::gatherModelBrushes(int i, bool testBounds) {
    traceBrushCount = 0;
    const BSPModel& model = bspModels[i];
    if (testBounds && !boxOverlapsModel(model.mins, model.maxs))
        return;
    for (int b = model.brush; b < model.brush + model.n_brushes && traceBrushCount < MAX_TRACE_BRUSHES; ++b)
        traceBrushes[traceBrushCount++] = b;
}

float EntityServices::traceBox(const Vector3f& start, const Vector3f& end, const Vector3f& mins,
                               const Vector3f& maxs, const Q3BSP* map, int contentsMask) {
    const Q3BSP* bspMap = map ? map : traceBsp;
    if (!bspMap)
        return 0;
    startPos = start;
    endPos = end;
    hitSurface = -1;
    hitModel = -1;
    for (int a = 0; a < 3; ++a) {
        sweptMins[a] = std::min({kNoHit, start[a] + mins[a], end[a] + mins[a]});
        sweptMaxs[a] = std::max({-kNoHit, start[a] + maxs[a], end[a] + maxs[a]});
    }
    bspModels = bspMap->BSPModels();
    bspNodes = bspMap->nodes();
    bspLeaves = bspMap->leaves();
    bspBrushes = bspMap->brushes();
    bspBrushSides = bspMap->brushsides();
    bspSurfaces = bspMap->surfaces();
    bspLeafBrushes = bspMap->leafbrushes();
    bspPlanes = bspMap->planes();
    numBspModels = bspMap->numBSPModels();
    fraction = kNoHit;
    updateCache(bspMap);

    BrushClip clipper(*this, start, mins, maxs);
    // Model 0: the world's tree from its root node (moved or not).
    traceBrushCount = 0;
    if (numBspModels > 0 && bspMap->numNodes() > 0) {
        nextStamp();
        TreeWalk walk{*this, clipper, bspMap, (mins + maxs) * 0.5f, (maxs - mins) * 0.5f, contentsMask};
        currentWalk = &walk;
        gatherNodeBrushes(0);
        currentWalk = nullptr;
        if (walk.ended())
            return 0;
    }
    // The brush models, with their owners found in the model table in step.
    auto owner = modelEntityTable.begin();
    for (int i = 1; i < numBspModels; ++i) {
        while (owner != modelEntityTable.end() && owner->first < i)
            ++owner;
        Entity* entity = owner != modelEntityTable.end() && owner->first == i ? owner->second : nullptr;
        if (!entity || !(entity->classname() == "phys_model")) {
            const BSPModel& model = bspModels[i];
            if (!overlapsModel(sweptMins, sweptMaxs, model.mins, model.maxs)) {
                traceBrushCount = 0;
                continue;
            }
            gatherModelBrushes(i, false);
            for (int k = 0; k < traceBrushCount; ++k) {
                int b = traceBrushes[k];
                if ((cache.brushInfo[size_t(b)].contents & contentsMask) && !clipper.clip(b, i))
                    return 0;
            }
            continue;
        }
        const float* T = entity->transform().data();
        gatherModelBrushes(i, false);
        for (int k = 0; k < traceBrushCount; ++k) {
            int b = traceBrushes[k];
            if ((cache.brushInfo[size_t(b)].contents & contentsMask) && !clipper.clipMoved(b, i, T, entity->modelOffset()))
                return 0;
        }
    }

    if (fraction > 0.96875f)
        fraction = 1;
    if ((start - endPos).length() < kEpsilon)
        fraction = 0;
    return fraction;
}
