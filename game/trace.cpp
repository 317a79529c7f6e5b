// The box trace: an axis-aligned box swept through the solid brushes of every BSP model.
//
// Brushes of the world come from the leaves of its node tree that the moving box passes
// through (the segment is split at each node plane, as far as the box reaches across it) and
// whose bounds overlap the swept box; they are clipped front to back as the walk reaches them,
// and a part of the tree that lies beyond the nearest hit so far is not entered. A brush lying
// in several leaves is clipped once per trace (a stamp per brush). Every brush that the moving
// box can touch lies in a leaf that the walk reaches, so the result is that of clipping every
// brush of the world in turn.
// Brush models of "phys_model" entities are traced where their transform has carried them.
#include <algorithm>
#include <cmath>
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

// One stamp per brush: a brush whose stamp equals the running one is already in the list.
std::vector<unsigned> brushStamps;
unsigned currentStamp = 0;

// The walk of the running trace: its box as a centre offset and half extents, and whether a
// brush found the start inside it (the trace then ends).
Vector3f walkCentre, walkExtents;
int gatherMask = 0;
bool walkEnded = false;

// The map being traced, and the map and generation that the gathering-limit warning was
// given for.
const Q3BSP* gatherMap = nullptr;
const Q3BSP* warnedMap = nullptr;
unsigned warnedGeneration = 0;

// Bounds of the world's brushes from their axial sides (a brush without an axial side on an
// axis is unbounded there), built once per map. The key holds the map's arrays, counts and
// generation and three sampled planes, so a new map in the place of an old one is noticed.
struct BrushBounds {
    const Q3BSP* map = nullptr;
    const BSPBrush* brushes = nullptr;
    const Plane* planes = nullptr;
    int numBrushes = -1, numPlanes = -1;
    unsigned generation = 0;
    Plane samples[3];
    std::vector<Vector3f> mins, maxs;
} brushBounds;

void samplePlanes(const Q3BSP* map, Plane* out) {
    int n = map->numPlanes();
    for (int i = 0; i < 3; ++i)
        out[i] = n > 0 ? map->planes()[(n - 1) * i / 2] : Plane();
}

bool samePlane(const Plane& a, const Plane& b) { return a.normal == b.normal && a.d == b.d; }

void updateBrushBounds(const Q3BSP* map) {
    BrushBounds& c = brushBounds;
    Plane samples[3];
    samplePlanes(map, samples);
    if (c.map == map && c.brushes == map->brushes() && c.planes == map->planes() && c.numBrushes == map->numBrushes() &&
        c.numPlanes == map->numPlanes() && c.generation == mapGeneration && samePlane(c.samples[0], samples[0]) &&
        samePlane(c.samples[1], samples[1]) && samePlane(c.samples[2], samples[2]))
        return;
    c.map = map;
    c.brushes = map->brushes();
    c.planes = map->planes();
    c.numBrushes = map->numBrushes();
    c.numPlanes = map->numPlanes();
    c.generation = mapGeneration;
    for (int i = 0; i < 3; ++i)
        c.samples[i] = samples[i];
    const float inf = 1e30f;
    c.mins.assign(size_t(c.numBrushes), Vector3f(-inf, -inf, -inf));
    c.maxs.assign(size_t(c.numBrushes), Vector3f(inf, inf, inf));
    for (int b = 0; b < c.numBrushes; ++b) {
        const BSPBrush& brush = map->brushes()[b];
        for (int k = 0; k < brush.n_brushsides; ++k) {
            const Plane& p = map->planes()[map->brushsides()[brush.brushside + k].plane];
            for (int a = 0; a < 3; ++a) {
                int o1 = (a + 1) % 3, o2 = (a + 2) % 3;
                if (p.normal[o1] != 0 || p.normal[o2] != 0)
                    continue;
                if (p.normal[a] == 1)
                    c.maxs[size_t(b)][a] = p.d;
                else if (p.normal[a] == -1)
                    c.mins[size_t(b)][a] = -p.d;
            }
        }
    }
}

void startStamp(int numBrushes) {
    if (brushStamps.size() < size_t(numBrushes))
        brushStamps.resize(size_t(numBrushes), 0);
    if (++currentStamp == 0) {
        std::fill(brushStamps.begin(), brushStamps.end(), 0u);
        currentStamp = 1;
    }
}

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

// Clips the box against one brush (the state's start, clipEnd and endPos). Returns false when
// the box starts inside the brush: the trace then ends.
struct BrushClip {
    EntityServices& s;
    const Vector3f& start;
    const Vector3f& mins;
    const Vector3f& maxs;

    bool clip(int brushIndex, int model, const float* T, const Vector3f* offset) {
        const BSPBrush& brush = s.bspBrushes[brushIndex];
        // The working fields are kept in locals and stored once the brush is done.
        const Vector3f st = start, ce = s.endPos;
        bool startSolid = true, endInSolid = true;
        Vector3f corner = s.cornerOffset;
        float enter = -1, leave = 1;
        const Plane* candidate = nullptr;
        Plane movedCandidate;
        int candidateSurface = -1;
        auto finish = [&] {
            s.startPos = st;
            s.clipEnd = ce;
            s.cornerOffset = corner;
            s.startSolid = startSolid;
            s.endInSolid = endInSolid;
        };
        const BSPBrushSide* sides = s.bspBrushSides + brush.brushside;
        for (int k = 0; k < brush.n_brushsides; ++k) {
            const Plane& mapPlane = s.bspPlanes[sides[k].plane];
            Plane moved;
            const Plane& plane = T ? (moved = movedPlane(mapPlane, T, *offset)) : mapPlane;
            const Vector3f& n = plane.normal;
            corner = Vector3f(n.x < 0 ? maxs.x : mins.x, n.y < 0 ? maxs.y : mins.y, n.z < 0 ? maxs.z : mins.z);
            float k0 = n.dot(corner) - plane.d;
            float d1 = n.dot(st) + k0;
            float d2 = n.dot(ce) + k0;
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
                    if (T) {
                        movedCandidate = plane;
                        candidate = &movedCandidate;
                    } else {
                        candidate = &mapPlane;
                    }
                    candidateSurface = sides[k].texture;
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
        if (enter < leave) {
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


BrushClip* walkClip = nullptr;

}  // namespace

bool EntityServices::boxOverlapsNode(const int mins[3], const int maxs[3]) const {
    for (int a = 0; a < 3; ++a)
        if (float(maxs[a]) < sweptMins[a] || float(mins[a]) > sweptMaxs[a])
            return false;
    return true;
}

bool EntityServices::boxOverlapsModel(const Vector3f& mins, const Vector3f& maxs) const {
    for (int a = 0; a < 3; ++a)
        if (sweptMins[a] > maxs[a] || sweptMaxs[a] < mins[a])
            return false;
    return true;
}

namespace {

// Clips a brush of a reached leaf unless it was clipped before in this trace. lo and hi bound
// the box over the part of the move inside the leaf, a unit wider; a brush outside them is
// left for another leaf of the walk to reach.
void clipLeafBrush(EntityServices& s, int b, const Vector3f& lo, const Vector3f& hi) {
    if (brushStamps[size_t(b)] == currentStamp)
        return;
    const Vector3f& bmin = brushBounds.mins[size_t(b)];
    const Vector3f& bmax = brushBounds.maxs[size_t(b)];
    for (int a = 0; a < 3; ++a)
        if (bmin[a] > hi[a] || bmax[a] < lo[a])
            return;
    if (traceBrushCount >= MAX_TRACE_BRUSHES) {
        if (warnedMap != gatherMap || warnedGeneration != mapGeneration) {
            warnedMap = gatherMap;
            warnedGeneration = mapGeneration;
            vok::base::logstream() << "EntityServices::gatherNodeBrushes: WARNING: more than " << MAX_TRACE_BRUSHES
                                   << " brushes in one trace; the rest are not tested\n";
        }
        return;
    }
    brushStamps[size_t(b)] = currentStamp;
    traceBrushes[traceBrushCount++] = b;
    if ((s.bspSurfaces[s.bspBrushes[b].texture].contents & gatherMask) && !walkClip->clip(b, 0, nullptr, nullptr))
        walkEnded = true;
}

// The part of the segment from fraction f1 (point p1) to f2 (point p2) in the subtree of n.
void walk(EntityServices& s, int n, float f1, float f2, const Vector3f& p1, const Vector3f& p2) {
    if (walkEnded || (s.fraction != kNoHit && s.fraction <= f1))
        return;
    if (n < 0) {
        const BSPLeaf& leaf = s.bspLeaves[-(n + 1)];
        if (!s.boxOverlapsNode(leaf.mins, leaf.maxs))
            return;
        Vector3f lo, hi;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(p1[a], p2[a]) - walkExtents[a] - 1;
            hi[a] = std::max(p1[a], p2[a]) + walkExtents[a] + 1;
        }
        const int* list = s.bspLeafBrushes + leaf.leafbrush;
        for (int k = 0; k < leaf.n_leafbrushes && !walkEnded; ++k)
            clipLeafBrush(s, list[k], lo, hi);
        return;
    }
    const BSPNode& node = s.bspNodes[n];
    if (!s.boxOverlapsNode(node.mins, node.maxs))
        return;
    const Plane& plane = s.bspPlanes[node.plane];
    const Vector3f& nv = plane.normal;
    float t1 = plane.distanceFromPlane(p1), t2 = plane.distanceFromPlane(p2);
    float offset = std::fabs(nv.x) * walkExtents.x + std::fabs(nv.y) * walkExtents.y + std::fabs(nv.z) * walkExtents.z;
    // One unit of slack keeps brushes that the clip's 1/32 margins reach on the walked side.
    if (t1 >= offset + 1 && t2 >= offset + 1) {
        walk(s, node.children[0], f1, f2, p1, p2);
        return;
    }
    if (t1 < -offset - 1 && t2 < -offset - 1) {
        walk(s, node.children[1], f1, f2, p1, p2);
        return;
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
    float midf = f1 + (f2 - f1) * frac;
    Vector3f mid = p1 + (p2 - p1) * frac;
    walk(s, node.children[side], f1, midf, p1, mid);
    midf = f1 + (f2 - f1) * frac2;
    mid = p1 + (p2 - p1) * frac2;
    walk(s, node.children[side ^ 1], midf, f2, mid, p2);
}

}  // namespace

void EntityServices::gatherNodeBrushes(int n) {
    walk(*this, n, 0, 1, startPos + walkCentre, endPos + walkCentre);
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
    gatherMap = bspMap;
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

    BrushClip clipper{*this, start, mins, maxs};
    auto passes = [&](int b) { return (bspSurfaces[bspBrushes[b].texture].contents & contentsMask) != 0; };
    bool ended = false;
    for (int i = 0; i < numBspModels && !ended; ++i) {
        Entity* owner = G_EntityForModel(i);
        bool moved = owner && owner->classname() == "phys_model";
        const float* T = moved ? owner->transform().data() : nullptr;
        const Vector3f* offset = moved ? &owner->modelOffset() : nullptr;
        if (i == 0) {
            traceBrushCount = 0;
            if (bspMap->numNodes() > 0) {
                startStamp(bspMap->numBrushes());
                updateBrushBounds(bspMap);
                gatherMask = contentsMask;
                walkCentre = (mins + maxs) * 0.5f;
                walkExtents = (maxs - mins) * 0.5f;
                walkEnded = false;
                walkClip = &clipper;
                gatherNodeBrushes(0);
                ended = walkEnded;
            }
            continue;
        }
        gatherModelBrushes(i, !moved);
        for (int k = 0; k < traceBrushCount; ++k) {
            int b = traceBrushes[k];
            if (passes(b) && !clipper.clip(b, i, T, offset)) {
                ended = true;
                break;
            }
        }
    }
    if (ended)
        return 0;

    if (fraction > 0.96875f)
        fraction = 1;
    if ((start - endPos).length() < kEpsilon)
        fraction = 0;
    return fraction;
}
