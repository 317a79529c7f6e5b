// The box trace: an axis-aligned box swept through the solid brushes of every BSP model.
//
// Brushes of the world come from the leaves of its node tree that the swept box overlaps; a
// brush lying in several leaves is gathered and clipped once per trace (a stamp per brush).
// Brush models of "phys_model" entities are traced where their transform has carried them.
#include <algorithm>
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

// The last entry of the world's gathering that passes the contents mask, and whether that
// entry repeated a brush listed earlier. The repeated clip decides the flags the trace ends
// with, so it is run again after the list.
int gatherMask = 0;
int lastPassingBrush = -1;
bool lastPassingRepeated = false;

// The map being traced, and the map and generation that the gathering-limit warning was
// given for.
const Q3BSP* gatherMap = nullptr;
const Q3BSP* warnedMap = nullptr;
unsigned warnedGeneration = 0;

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

void EntityServices::gatherNodeBrushes(int n) {
    while (n >= 0) {
        const BSPNode& node = bspNodes[n];
        if (!boxOverlapsNode(node.mins, node.maxs))
            return;
        gatherNodeBrushes(node.children[0]);
        n = node.children[1];
    }
    const BSPLeaf& leaf = bspLeaves[-(n + 1)];
    if (!boxOverlapsNode(leaf.mins, leaf.maxs))
        return;
    const int* list = bspLeafBrushes + leaf.leafbrush;
    for (int k = 0; k < leaf.n_leafbrushes; ++k) {
        int b = list[k];
        bool passes = (bspSurfaces[bspBrushes[b].texture].contents & gatherMask) != 0;
        bool repeated = brushStamps[size_t(b)] == currentStamp;
        if (passes) {
            lastPassingBrush = b;
            lastPassingRepeated = repeated;
        }
        if (repeated)
            continue;
        if (traceBrushCount >= MAX_TRACE_BRUSHES) {
            if (warnedMap != gatherMap || warnedGeneration != mapGeneration) {
                warnedMap = gatherMap;
                warnedGeneration = mapGeneration;
                vok::base::logstream() << "EntityServices::gatherNodeBrushes: WARNING: more than "
                                       << MAX_TRACE_BRUSHES << " brushes in one trace; the rest are not tested\n";
            }
            return;
        }
        brushStamps[size_t(b)] = currentStamp;
        traceBrushes[traceBrushCount++] = b;
    }
}

void EntityServices::gatherModelBrushes(int i, bool testBounds) {
    traceBrushCount = 0;
    const BSPModel& model = bspModels[i];
    if (testBounds && !boxOverlapsModel(model.mins, model.maxs))
        return;
    for (int b = model.brush; b < model.brush + model.n_brushes && traceBrushCount < MAX_TRACE_BRUSHES; ++b)
        traceBrushes[traceBrushCount++] = b;
}

namespace {

// Clips the box against one brush (the state's start, clipEnd and endPos). Returns false when
// the box starts inside the brush: the trace then ends.
struct BrushClip {
    EntityServices& s;
    const Vector3f& start;
    const Vector3f& mins;
    const Vector3f& maxs;

    bool clip(int brushIndex, int model, const float* T, const Vector3f* offset) {
        const BSPBrush& brush = s.bspBrushes[brushIndex];
        s.startPos = start;
        s.clipEnd = s.endPos;
        s.startSolid = true;
        s.endInSolid = true;
        float enter = -1, leave = 1;
        Plane candidate;
        int candidateSurface = -1;
        for (int k = 0; k < brush.n_brushsides; ++k) {
            const BSPBrushSide& side = s.bspBrushSides[brush.brushside + k];
            const Plane& mapPlane = s.bspPlanes[side.plane];
            Plane moved;
            const Plane& plane = T ? (moved = movedPlane(mapPlane, T, *offset)) : mapPlane;
            const Vector3f& n = plane.normal;
            s.cornerOffset = Vector3f(n.x < 0 ? maxs.x : mins.x, n.y < 0 ? maxs.y : mins.y, n.z < 0 ? maxs.z : mins.z);
            float k0 = n.dot(s.cornerOffset);
            float d1 = plane.distanceFromPlane(s.startPos) + k0;
            float d2 = plane.distanceFromPlane(s.clipEnd) + k0;
            if (d1 > 0)
                s.startSolid = false;
            if (d2 > 0)
                s.endInSolid = false;
            if (d1 > 0 && (d2 >= kEpsilon || d2 >= d1))
                return true;
            if (d1 <= 0 && d2 <= 0)
                continue;
            if (d1 > d2) {
                float f = (d1 - kEpsilon) / (d1 - d2);
                if (f < 0)
                    f = 0;
                if (f > enter) {
                    enter = f;
                    candidate = plane;
                    candidateSurface = side.texture;
                }
            } else {
                float f = (d1 + kEpsilon) / (d1 - d2);
                if (f > 1)
                    f = 1;
                if (f < leave)
                    leave = f;
            }
        }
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
            traceHitPlaneRecord = candidate;
            s.hitPlane = &traceHitPlaneRecord;
            s.hitSurface = candidateSurface;
            s.hitModel = model;
            s.fraction = s.fraction == kNoHit ? enter : s.fraction * enter;
        }
        return true;
    }
};

}  // namespace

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
                gatherMask = contentsMask;
                lastPassingBrush = -1;
                lastPassingRepeated = false;
                gatherNodeBrushes(0);
            }
        } else {
            gatherModelBrushes(i, !moved);
        }
        for (int k = 0; k < traceBrushCount; ++k) {
            int b = traceBrushes[k];
            if (passes(b) && !clipper.clip(b, i, T, offset)) {
                ended = true;
                break;
            }
        }
        if (i == 0 && !ended && lastPassingRepeated && !clipper.clip(lastPassingBrush, 0, T, offset))
            ended = true;
    }
    if (ended)
        return 0;

    if (fraction > 0.96875f)
        fraction = 1;
    if ((start - endPos).length() < kEpsilon)
        fraction = 0;
    return fraction;
}
