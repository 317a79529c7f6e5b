// The box trace: an axis-aligned box swept through the solid brushes of every BSP model.
//
// Brushes of the world come from the leaves of its node tree that the moving box passes
// through (the segment is split at each node plane, as far as the box reaches across it);
// they are clipped front to back as the walk reaches them, and a part of the tree that lies
// beyond the nearest hit so far is not entered. A brush lying in several leaves is clipped
// once per trace (a stamp per brush), and not at all when it lies more than a unit away from
// the part of the move inside the leaf (brush bounds from its axial sides). Leaf bounds are
// not consulted: a brush may reach far past the bounds of the leaves that list it. So the end,
// fraction, plane and model are those of clipping every brush of the world in turn.
//
// The end-in-solid flag is what clipping the world's brushes in list order (the leaves' lists
// in tree order, first child before second) gives, although the walk meets them in another
// order: the flag of the last brush listed, clear with none listed; when the box starts in
// solid, that of the first brush holding it in list order, clipped against the end as the hits
// before it in that order left it. For a trace that does not start in solid it is clear unless
// distances overflow. A box that starts in solid finds the first brush holding it among the
// neighbours of the one the walk found, and when its end leaves that brush, clips the
// neighbours its sweep meets in list order (for a box or a sweep larger than the
// neighbourhood, a mask with more than the solid bit, or a brush with very many neighbours, the
// walk goes on through the leaves at its start, and then lists the brushes of the whole move).
// Brush models of "phys_model" entities are traced where their transform has carried them.
//
// Cost: a walk down the tree along the move and a clip per brush near it; a box that starts in
// solid also scans the brush's neighbours. Bounds are tested four boxes at once (a leaf's
// brushes, a brush's neighbours, the brush models), and axial planes (most node planes and
// brush sides) are read through one coordinate. The first trace of a map builds compact copies
// of its nodes, brushes and brush sides (32, 40 and 28 bytes each), the bounds of the
// leaf-brush list and of the brush models (24 bytes an entry), the list order and the
// neighbour lists (28 bytes a neighbour, at most 48 a brush), kept by the map until it is
// deleted; after that a trace allocates nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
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
const int kMaxNeighbours = 48;  // the longest list of neighbours kept and searched

// Four lanes in one vector register (GCC and Clang vector extensions; a comparison gives -1 or
// 0 per lane).
using Float4 = float __attribute__((vector_size(16)));
using Int4 = int __attribute__((vector_size(16)));
using Long2 = long long __attribute__((vector_size(16)));

inline Float4 splat(float x) { return Float4{x, x, x, x}; }

// Four boxes side by side, lane by lane; an unused lane has empty bounds.
struct BoundsBlock {
    Float4 mins[3], maxs[3];
    static BoundsBlock empty();
};

BoundsBlock BoundsBlock::empty() {
    BoundsBlock block;
    for (int a = 0; a < 3; ++a) {
        block.mins[a] = splat(1e30f);
        block.maxs[a] = splat(-1e30f);
    }
    return block;
}

// The lanes of a block whose box is apart from [lo, hi] (closed intervals: touching counts as
// overlap; lo and hi splatted per axis).
inline Int4 apartLanes(const BoundsBlock& block, const Float4 lo[3], const Float4 hi[3]) {
    return (block.mins[0] > hi[0]) | (block.maxs[0] < lo[0]) | (block.mins[1] > hi[1]) | (block.maxs[1] < lo[1]) |
           (block.mins[2] > hi[2]) | (block.maxs[2] < lo[2]);
}

inline bool allLanes(const Int4& lanes) {
    const Long2 halves = (Long2)lanes;  // (a bit cast)
    return (halves[0] & halves[1]) == -1;
}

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

// What the trace keeps per map, so that a trace reads few and mostly adjacent records:
// - every node of the world's tree with its plane and the plane's kind;
// - every brush with its contents, its sides, its bounds (from its axial sides; a brush
//   without an axial side on an axis is unbounded there) and its stamp (equal to the running
//   stamp once the brush has been listed in this trace);
// - every brush side with its plane, the plane's kind and its surface;
// - per node and leaf the contents of all brushes listed below it, or-ed together.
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

struct TraceData final : MapTraceData {
    std::vector<WalkNode> nodes;
    std::vector<BrushInfo> brushes;
    std::vector<SideInfo> sides;
    std::vector<int> nodeContents, leafContents;
    std::vector<int> listRank;  // per brush: its first place in list order (INT_MAX: never listed)
    std::vector<int> nodeMinRank, leafMinRank;  // the smallest rank of a brush below a node or in a leaf
    // Per brush: the solid brushes listed before it whose bounds come within kNear of its own on
    // every axis, in list order, four to a block with their bounds (blocks nearFirst[b] to
    // nearFirst[b + 1]; a lane without a brush has brush -1 and empty bounds), so that a scan
    // tests four at once. Two brushes that both hold a box no larger than kNear are such
    // neighbours, and so is every brush listed before one holding the start that a box
    // sweeping less than kNear - 2 can enter. A list longer than kMaxNeighbours is not kept
    // (nearTooLong). Without lists (hasNear false: a listed brush is unbounded, or there are
    // too many pairs), or for a mask with more than the solid bit, the walk finds those brushes.
    static constexpr float kNear = 64;
    struct NeighbourBlock {
        BoundsBlock bounds;
        int brush[4];
    };
    std::vector<int> nearFirst;
    std::vector<NeighbourBlock> nearBlocks;
    std::vector<char> nearTooLong;
    // Bounds four to a block: those of the brushes of the map's leaf-brush list (entry k in
    // block k / 4, lane k % 4) and those of the brush models (model i > 0 in block (i - 1) / 4,
    // lane (i - 1) % 4).
    std::vector<BoundsBlock> listBounds, modelBounds;
    bool hasNear = false;
    float maxNormal = 0;    // over all planes: the largest |n.x| + |n.y| + |n.z|
    float maxDistance = 0;  // and the largest |d|
    unsigned stamp = 0;
    bool warned = false;  // the gathering limit was reported for this map

    explicit TraceData(const Q3BSP& map);
    // The stamp of a new trace (all stamps cleared when the counter wraps).
    unsigned nextStamp();
    // Calls f(b) for each neighbour b of brush, in list order, whose bounds meet [lo, hi] (closed
    // intervals), until f returns true; returns whether it did.
    template <class F>
    bool findNeighbour(int brush, const Vector3f& lo, const Vector3f& hi, F&& f) const;

private:
    int summarize(const Q3BSP& map, int n, int& rank);
    int minRank(const Q3BSP& map, int n);
    void findNeighbours();
};

TraceData::TraceData(const Q3BSP& map) {
    const int numPlanes = map.numPlanes(), numNodes = map.numNodes(), numSides = map.numBrushsides();
    std::vector<PlaneKind> kinds(static_cast<size_t>(numPlanes));
    for (int i = 0; i < numPlanes; ++i) {
        const Plane& p = map.planes()[i];
        kinds[size_t(i)] = planeKind(p);
        maxNormal = std::max(maxNormal, std::fabs(p.normal.x) + std::fabs(p.normal.y) + std::fabs(p.normal.z));
        maxDistance = std::max(maxDistance, std::fabs(p.d));
    }
    nodes.resize(size_t(numNodes));
    for (int i = 0; i < numNodes; ++i) {
        const BSPNode& node = map.nodes()[i];
        nodes[size_t(i)] = {map.planes()[node.plane], {node.children[0], node.children[1]}, kinds[size_t(node.plane)]};
    }
    sides.resize(size_t(numSides));
    for (int i = 0; i < numSides; ++i) {
        const BSPBrushSide& side = map.brushsides()[i];
        sides[size_t(i)] = {map.planes()[side.plane], kinds[size_t(side.plane)], side.texture};
    }
    const float inf = 1e30f;
    brushes.resize(size_t(map.numBrushes()));
    for (int b = 0; b < map.numBrushes(); ++b) {
        const BSPBrush& brush = map.brushes()[b];
        BrushInfo& info = brushes[size_t(b)];
        info = {Vector3f(-inf, -inf, -inf), map.surfaces()[brush.texture].contents, Vector3f(inf, inf, inf), 0,
                brush.brushside, brush.n_brushsides};
        for (int k = 0; k < brush.n_brushsides; ++k) {
            const SideInfo& side = sides[size_t(brush.brushside + k)];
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
    // Leaves may share their lists; when they list brushes far more often than there are leaf
    // brushes (only a hand-made map does), the list order is not kept: every brush then counts
    // as listed last and every node as holding every contents.
    std::int64_t listings = 0;
    for (int i = 0; i < map.numLeaves(); ++i)
        listings += map.leaves()[i].n_leafbrushes;
    const bool ranked = listings <= 16 * std::int64_t(map.numLeafbrushes()) + 65536;
    leafContents.assign(size_t(map.numLeaves()), ranked ? 0 : ~0);
    for (int i = 0; i < map.numLeaves() && ranked; ++i) {
        const BSPLeaf& leaf = map.leaves()[i];
        for (int k = 0; k < leaf.n_leafbrushes; ++k)
            leafContents[size_t(i)] |= brushes[size_t(map.leafbrushes()[leaf.leafbrush + k])].contents;
    }
    nodeContents.assign(size_t(numNodes), ranked ? 0 : ~0);
    listRank.assign(brushes.size(), std::numeric_limits<int>::max());
    int rank = 0;
    nodeMinRank.assign(size_t(numNodes), std::numeric_limits<int>::max());
    leafMinRank.assign(size_t(map.numLeaves()), std::numeric_limits<int>::max());
    if (numNodes > 0 && ranked) {
        summarize(map, 0, rank);
        minRank(map, 0);
    }
    findNeighbours();
    listBounds.assign(size_t(map.numLeafbrushes() + 3) / 4, BoundsBlock::empty());
    for (int k = 0; k < map.numLeafbrushes(); ++k) {
        const BrushInfo& info = brushes[size_t(map.leafbrushes()[k])];
        for (int a = 0; a < 3; ++a) {
            listBounds[size_t(k) / 4].mins[a][k % 4] = info.mins[a];
            listBounds[size_t(k) / 4].maxs[a][k % 4] = info.maxs[a];
        }
    }
    const int numModels = map.numBSPModels();
    modelBounds.assign(numModels > 1 ? size_t(numModels + 2) / 4 : 0, BoundsBlock::empty());
    for (int i = 1; i < numModels; ++i) {
        const BSPModel& model = map.BSPModels()[i];
        for (int a = 0; a < 3; ++a) {
            modelBounds[size_t(i - 1) / 4].mins[a][(i - 1) % 4] = model.mins[a];
            modelBounds[size_t(i - 1) / 4].maxs[a][(i - 1) % 4] = model.maxs[a];
        }
    }
}

void TraceData::findNeighbours() {
    const float inf = 1e30f;
    std::vector<int> order;
    for (int b = 0; b < int(brushes.size()); ++b) {
        if (listRank[size_t(b)] == std::numeric_limits<int>::max())
            continue;
        const BrushInfo& info = brushes[size_t(b)];
        for (int a = 0; a < 3; ++a)
            if (info.mins[a] <= -inf || info.maxs[a] >= inf)
                return;
        order.push_back(b);
    }
    // A sweep along x; the pairs are (later brush, earlier brush) in list order.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return brushes[size_t(a)].mins.x < brushes[size_t(b)].mins.x; });
    std::vector<std::pair<int, int>> pairs;
    const std::size_t limit = 1024 * brushes.size() + 65536, pairLimit = 512 * brushes.size() + 65536;
    std::size_t tests = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const BrushInfo& a = brushes[size_t(order[i])];
        for (std::size_t j = i + 1; j < order.size() && brushes[size_t(order[j])].mins.x <= a.maxs.x + kNear; ++j) {
            if (++tests > limit)
                return;
            const BrushInfo& b = brushes[size_t(order[j])];
            if (b.mins.y > a.maxs.y + kNear || a.mins.y > b.maxs.y + kNear || b.mins.z > a.maxs.z + kNear ||
                a.mins.z > b.maxs.z + kNear)
                continue;
            const bool aFirst = listRank[size_t(order[i])] < listRank[size_t(order[j])];
            if (!((aFirst ? a : b).contents & CONTENTS_SOLID))
                continue;
            if (pairs.size() >= pairLimit)
                return;
            pairs.emplace_back(aFirst ? order[j] : order[i], aFirst ? order[i] : order[j]);
        }
    }
    std::sort(pairs.begin(), pairs.end(), [&](const std::pair<int, int>& x, const std::pair<int, int>& y) {
        return x.first != y.first ? x.first < y.first : listRank[size_t(x.second)] < listRank[size_t(y.second)];
    });
    nearFirst.assign(brushes.size() + 1, 0);
    nearBlocks.clear();
    nearTooLong.assign(brushes.size(), 0);
    const NeighbourBlock empty = {BoundsBlock::empty(), {-1, -1, -1, -1}};
    for (std::size_t k = 0; k < pairs.size();) {
        const int b = pairs[k].first;
        std::size_t end = k;
        while (end < pairs.size() && pairs[end].first == b)
            ++end;
        if (end - k > std::size_t(kMaxNeighbours)) {
            nearTooLong[size_t(b)] = 1;
            k = end;
            continue;
        }
        for (std::size_t lane = 4; k < end; ++k, ++lane) {
            if (lane == 4) {
                nearBlocks.push_back(empty);
                ++nearFirst[size_t(b) + 1];
                lane = 0;
            }
            const BrushInfo& info = brushes[size_t(pairs[k].second)];
            for (int a = 0; a < 3; ++a) {
                nearBlocks.back().bounds.mins[a][lane] = info.mins[a];
                nearBlocks.back().bounds.maxs[a][lane] = info.maxs[a];
            }
            nearBlocks.back().brush[lane] = pairs[k].second;
        }
    }
    for (std::size_t b = 0; b < brushes.size(); ++b)
        nearFirst[b + 1] += nearFirst[b];
    hasNear = true;
}

template <class F>
bool TraceData::findNeighbour(int brush, const Vector3f& lo, const Vector3f& hi, F&& f) const {
    const Float4 l[3] = {splat(lo.x), splat(lo.y), splat(lo.z)}, h[3] = {splat(hi.x), splat(hi.y), splat(hi.z)};
    const NeighbourBlock* block = nearBlocks.data() + nearFirst[size_t(brush)];
    const NeighbourBlock* const end = nearBlocks.data() + nearFirst[size_t(brush) + 1];
    for (; block != end; ++block) {
        const Int4 apart = apartLanes(block->bounds, l, h);
        if (allLanes(apart))
            continue;
        for (int k = 0; k < 4; ++k)
            if (!apart[k] && block->brush[k] >= 0 && f(block->brush[k]))
                return true;
    }
    return false;
}

int TraceData::minRank(const Q3BSP& map, int n) {
    if (n < 0) {
        const BSPLeaf& leaf = map.leaves()[-(n + 1)];
        int& r = leafMinRank[size_t(-(n + 1))];
        for (int k = 0; k < leaf.n_leafbrushes; ++k)
            r = std::min(r, listRank[size_t(map.leafbrushes()[leaf.leafbrush + k])]);
        return r;
    }
    const BSPNode& node = map.nodes()[n];
    const int first = minRank(map, node.children[0]);
    return nodeMinRank[size_t(n)] = std::min(first, minRank(map, node.children[1]));
}

// The contents below n; ranks the brushes of its leaves in list order. (The loader bounds the
// tree's depth, so the recursion is bounded too.)
int TraceData::summarize(const Q3BSP& map, int n, int& rank) {
    if (n < 0) {
        const BSPLeaf& leaf = map.leaves()[-(n + 1)];
        for (int k = 0; k < leaf.n_leafbrushes; ++k) {
            int& r = listRank[size_t(map.leafbrushes()[leaf.leafbrush + k])];
            r = std::min(r, rank++);
        }
        return leafContents[size_t(-(n + 1))];
    }
    const BSPNode& node = map.nodes()[n];
    const int first = summarize(map, node.children[0], rank);
    return nodeContents[size_t(n)] = first | summarize(map, node.children[1], rank);
}

unsigned TraceData::nextStamp() {
    if (++stamp == 0) {
        for (BrushInfo& info : brushes)
            info.stamp = 0;
        stamp = 1;
    }
    return stamp;
}

// The map's trace data, built on the first trace of the map. Only this file sets the slot.
TraceData& traceDataOf(const Q3BSP& map) {
    if (!map.traceData())
        map.traceData(std::make_unique<TraceData>(map));
    return *static_cast<TraceData*>(map.traceData());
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

// The corner of the box that lies deepest behind a plane of normal n.
inline Vector3f cornerFor(const Vector3f& n, const Vector3f& mins, const Vector3f& maxs) {
    return Vector3f(n.x < 0 ? maxs.x : mins.x, n.y < 0 ? maxs.y : mins.y, n.z < 0 ? maxs.z : mins.z);
}

// Clips the box against one brush (the state's start, clipEnd and endPos). Returns false when
// the box starts inside the brush: the trace then ends.
struct BrushClip {
    EntityServices& s;
    const TraceData& data;
    const Vector3f& start;
    const Vector3f& mins;
    const Vector3f& maxs;
    // For an axial plane of sign g on axis a: g times the corner's coordinate, [a][g < 0].
    float axialCorner[3][2];

    BrushClip(EntityServices& services, const TraceData& data, const Vector3f& start, const Vector3f& mins,
              const Vector3f& maxs)
        : s(services), data(data), start(start), mins(mins), maxs(maxs) {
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
    // The end-in-solid flag that clipping a brush where the map places it would leave; the state
    // is not changed.
    bool endFlag(int brushIndex) { return clipSides<false, true>(brushIndex, 0, nullptr, nullptr); }
    // Whether the box at the start lies behind every side of a brush where the map places it
    // (the distances as clipping takes them).
    bool holdsStart(int brushIndex) const {
        const BrushInfo& brush = data.brushes[size_t(brushIndex)];
        const SideInfo* sides = data.sides.data() + brush.firstSide;
        for (int k = 0; k < brush.numSides; ++k) {
            const SideInfo& side = sides[k];
            float d1;
            if (side.kind.axis != AXIS_NONE) {
                const int a = side.kind.axis;
                const float g = side.kind.sign;
                d1 = g * start[a] + (axialCorner[a][g < 0] - side.plane.d);
            } else {
                const Vector3f& n = side.plane.normal;
                d1 = n.dot(start) + (n.dot(cornerFor(n, mins, maxs)) - side.plane.d);
            }
            if (d1 > 0)
                return false;
        }
        return true;
    }

private:
    template <bool Moved, bool Probe = false>
    bool clipSides(int brushIndex, int model, const float* T, const Vector3f* offset) {
        const BrushInfo& brush = data.brushes[size_t(brushIndex)];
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
        const SideInfo* sides = data.sides.data() + brush.firstSide;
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
                if constexpr (Probe)
                    return endInSolid;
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
        if constexpr (Probe)
            return startSolid || !(candidate && enter < leave) ? endInSolid : false;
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

// Closed intervals: touching counts as overlap. (All six compared before the branch: for a long
// move the answer is no pattern.)
inline bool overlapsModel(const Vector3f& lo, const Vector3f& hi, const Vector3f& mins, const Vector3f& maxs) {
    return !((lo.x > maxs.x) | (hi.x < mins.x) | (lo.y > maxs.y) | (hi.y < mins.y) | (lo.z > maxs.z) | (hi.z < mins.z));
}

// The walk of the world's tree for one trace: the box as a centre offset and half extents and
// the contents mask. A part of the segment that starts past the start, at or beyond `reached`,
// is not walked (a brush in a part from the start may hold the start even behind a hit at 0):
// `reached` is the fraction of the nearest hit so far (infinite before the first). Once a brush
// has found the start inside it the trace ends; the walk then goes on through the leaves that
// the box touches at the start only, to find the first brush in list order holding the start.
// A collecting walk clips nothing: it lists every brush it reaches along the whole segment.
template <bool Collect>
struct TreeWalk {
    EntityServices& s;
    BrushClip& clipper;
    TraceData& data;
    Vector3f centre, extents;
    int mask;
    const WalkNode* nodes = data.nodes.data();
    BrushInfo* brushes = data.brushes.data();
    const unsigned stamp = data.nextStamp();
    float reached = std::numeric_limits<float>::infinity();
    bool solid = false;     // a brush holds the start
    int clipped = -1;       // the brush whose clip found the start inside it
    int first = -1;         // the first brush in list order found holding the start
    int firstRank = 0;      // and its rank
    bool near = false;         // whether the brush's neighbours may be searched for that brush
    bool searchStart = false;  // whether the walk itself goes on to find it

    // The part of the segment from fraction f1 (point p1) to f2 (point p2) in the subtree of n.
    void walk(int n, float f1, float f2, Vector3f p1, Vector3f p2) {
        if (f1 >= reached && (f1 > 0 || reached < 0))
            return;
        while (n >= 0) {
            if (solid) {
                // Only the box at the start matters now.
                if (data.nodeMinRank[size_t(n)] >= firstRank)
                    return;
                p2 = p1;
            }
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
            if (midf >= reached && (midf > 0 || reached < 0))
                return;
            p1 = p1 + (p2 - p1) * frac2;
            f1 = midf;
            n = far;
        }
        leaf(-(n + 1), p1, p2);
        if constexpr (!Collect)
            if (!solid)
                reached = s.fraction == kNoHit ? std::numeric_limits<float>::infinity() : s.fraction;
    }

    // Clips the brushes of a reached leaf that were not listed before in this trace. lo and hi
    // bound the box over the part of the move inside the leaf, a unit wider; a brush outside
    // them is left for another leaf of the walk to reach. (The leaf's own bounds may leave out
    // parts of the brushes it lists, so they are not tested.) The bounds are tested four
    // brushes at once, in blocks of the leaf-brush list; lanes outside the leaf's part count
    // as apart.
    void leaf(int index, const Vector3f& p1, const Vector3f& p2) {
        const BSPLeaf& leaf = s.bspLeaves[index];
        if (leaf.n_leafbrushes == 0 || (solid && data.leafMinRank[size_t(index)] >= firstRank))
            return;
        Float4 lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = splat(std::min(p1[a], p2[a]) - extents[a] - 1);
            hi[a] = splat(std::max(p1[a], p2[a]) + extents[a] + 1);
        }
        const int listStart = leaf.leafbrush, listEnd = leaf.leafbrush + leaf.n_leafbrushes;
        for (int k = listStart & ~3; k < listEnd; k += 4) {
            const Int4 entry = Int4{k, k + 1, k + 2, k + 3};
            const Int4 apart =
                apartLanes(data.listBounds[size_t(k) / 4], lo, hi) | (entry < listStart) | (entry >= listEnd);
            if (allLanes(apart))
                continue;
            for (int lane = 0; lane < 4; ++lane)
                if (!apart[lane] && !brush(s.bspLeafBrushes[k + lane]))
                    return;
        }
    }

    // A brush of a reached leaf whose bounds meet the move there; false when the walk of the
    // leaf ends.
    bool brush(int b) {
        BrushInfo& info = brushes[b];
        if (info.stamp == stamp)
            return true;
        if (traceBrushCount >= MAX_TRACE_BRUSHES) {
            warnFull();
            return true;
        }
        info.stamp = stamp;
        traceBrushes[traceBrushCount++] = b;
        if (Collect || !(info.contents & mask))
            return true;
        if (solid) {
            if (data.listRank[size_t(b)] < firstRank && clipper.holdsStart(b)) {
                first = b;
                firstRank = data.listRank[size_t(b)];
            }
        } else if (!clipper.clip(b, 0)) {
            solid = true;
            clipped = first = b;
            firstRank = data.listRank[size_t(b)];
            // Parts from fraction 0 only, or none.
            // (A long list of neighbours costs more than the walk.)
            searchStart = !near || data.nearTooLong[size_t(b)];
            reached = searchStart ? std::numeric_limits<float>::min() : -std::numeric_limits<float>::infinity();
            if (!searchStart)
                return false;
        }
        return true;
    }

    void warnFull() const {
        if (data.warned)
            return;
        data.warned = true;
        vok::base::logstream() << "EntityServices::gatherNodeBrushes: WARNING: more than " << MAX_TRACE_BRUSHES
                               << " brushes in one trace; the rest are not tested\n";
    }
};

// The list order of the world's brushes, which the end-in-solid flag follows, is that of the
// leaves below a node, the first child's before the second's, each leaf's brushes in its own
// order (gathering without bounds tests; a brush listed again only meets a nearer end, so its
// first place, listRank, counts). lastListedBrush gives the last brush below node n in list
// order whose contents share a bit with mask, or -1.
int lastListedBrush(const TraceData& data, const EntityServices& s, int n, int mask) {
    while (n >= 0) {
        if (!(data.nodeContents[size_t(n)] & mask))
            return -1;
        const int b = lastListedBrush(data, s, data.nodes[size_t(n)].children[1], mask);
        if (b >= 0)
            return b;
        n = data.nodes[size_t(n)].children[0];
    }
    const BSPLeaf& leaf = s.bspLeaves[-(n + 1)];
    for (int k = leaf.n_leafbrushes - 1; k >= 0; --k) {
        const int b = s.bspLeafBrushes[leaf.leafbrush + k];
        if (data.brushes[size_t(b)].contents & mask)
            return b;
    }
    return -1;
}

// Whether every distance of a brush side from the box between the trace's ends lies below 2^17.
// Then a brush that does not hold the start never leaves the end-in-solid flag set: when the
// box ends behind all its sides, its entering fraction is a number below 1, so it is entered.
bool smallDistances(const TraceData& data, const Vector3f& start, const Vector3f& end, const Vector3f& mins,
                    const Vector3f& maxs) {
    float p = 0;
    for (int a = 0; a < 3; ++a)
        p = std::max(p, std::max(std::fabs(start[a]), std::fabs(end[a])) + std::max(std::fabs(mins[a]), std::fabs(maxs[a])));
    return data.maxNormal * p + data.maxDistance < 131072.0f;
}

}  // namespace

bool EntityServices::boxOverlapsModel(const Vector3f& mins, const Vector3f& maxs) const {
    return overlapsModel(sweptMins, sweptMaxs, mins, maxs);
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
    TraceData& data = traceDataOf(*bspMap);

    BrushClip clipper(*this, data, start, mins, maxs);
    const bool world = numBspModels > 0 && bspMap->numNodes() > 0;
    // Model 0: the world's tree from its root node (moved or not).
    traceBrushCount = 0;
    if (world) {
        const Vector3f size = maxs - mins;
        const bool near = data.hasNear && size.x <= TraceData::kNear && size.y <= TraceData::kNear &&
                          size.z <= TraceData::kNear && !(contentsMask & ~CONTENTS_SOLID);
        TreeWalk<false> walk{*this, clipper, data, (mins + maxs) * 0.5f, size * 0.5f, contentsMask};
        walk.near = near;
        walk.walk(0, 0, 1, start + walk.centre, end + walk.centre);
        if (walk.solid) {
            // The flag is that of the first brush holding the start in list order, clipped
            // against the end as the hits before it in that order left it. A trace that does
            // not move hits nothing and ends behind all sides of any brush holding it; so does a
            // trace whose end lies behind all sides of that first brush, whatever shortened it.
            if (start == end)
                return 0;
            if (!walk.searchStart) {
                // The neighbours listed before the brush found, in list order.
                data.findNeighbour(walk.first, start + mins, start + maxs, [&](int b) {
                    if (!clipper.holdsStart(b))
                        return false;
                    walk.first = b;
                    return true;
                });
            }
            // (The walk's own clip of the brush found gives it when no hit came before.)
            bool inside = endInSolid;
            if (walk.first != walk.clipped || !(clipEnd == end)) {
                const Vector3f stopped = endPos;
                endPos = end;
                inside = clipper.endFlag(walk.first);
                endPos = stopped;
            }
            if (inside) {
                endInSolid = true;
                return 0;
            }
            // The brushes that can stop the box or hold its start are those a walk of the whole
            // segment reaches; clipped in list order (by first listing: a brush listed again
            // only meets a nearer end), up to the first one holding the start. For a sweep
            // less than kNear - 2 wide the ones listed before it are among its neighbours.
            const Plane record = traceHitPlaneRecord;
            EntityServices listed = *this;
            listed.endPos = end;
            listed.fraction = kNoHit;
            BrushClip listClipper(listed, data, start, mins, maxs);
            const Vector3f sweep = sweptMaxs - sweptMins;
            const float kSweep = TraceData::kNear - 2;
            if (!walk.searchStart && sweep.x < kSweep && sweep.y < kSweep && sweep.z < kSweep) {
                const Vector3f one(1, 1, 1);
                data.findNeighbour(walk.first, sweptMins - one, sweptMaxs + one, [&](int b) {
                    listClipper.clip(b, 0);
                    return false;
                });
                endInSolid = listClipper.endFlag(walk.first);
                traceHitPlaneRecord = record;
                return 0;
            }
            traceBrushCount = 0;
            TreeWalk<true> collect{listed, clipper, data, walk.centre, walk.extents, contentsMask};
            collect.walk(0, 0, 1, start + walk.centre, end + walk.centre);
            int* const first = traceBrushes;
            int* const last = std::remove_if(first, first + traceBrushCount, [&](int b) {
                return !(data.brushes[size_t(b)].contents & contentsMask);
            });
            std::sort(first, last, [&](int a, int b) { return data.listRank[size_t(a)] < data.listRank[size_t(b)]; });
            for (int* b = first; b != last && listClipper.clip(*b, 0); ++b) {
            }
            endInSolid = listed.endInSolid;
            traceHitPlaneRecord = record;
            return 0;
        }
    }
    // The brush models, with their owners found in the model table in step. Four models' bounds
    // are tested at once; four that are apart from the sweep and have no owner are passed.
    bool modelClipped = false;  // a brush of a brush model was clipped
    auto owner = modelEntityTable.begin();
    const Float4 lo[3] = {splat(sweptMins.x), splat(sweptMins.y), splat(sweptMins.z)};
    const Float4 hi[3] = {splat(sweptMaxs.x), splat(sweptMaxs.y), splat(sweptMaxs.z)};
    for (int first = 1; first < numBspModels; first += 4) {
        const Int4 apart = apartLanes(data.modelBounds[size_t(first - 1) / 4], lo, hi);
        while (owner != modelEntityTable.end() && owner->first < first)
            ++owner;
        if (allLanes(apart) && (owner == modelEntityTable.end() || owner->first >= first + 4)) {
            traceBrushCount = 0;
            continue;
        }
        for (int i = first; i < std::min(first + 4, numBspModels); ++i) {
            while (owner != modelEntityTable.end() && owner->first < i)
                ++owner;
            Entity* entity = owner != modelEntityTable.end() && owner->first == i ? owner->second : nullptr;
            const bool moved = entity && entity->classname() == "phys_model";
            if (!moved && apart[i - first]) {
                traceBrushCount = 0;
                continue;
            }
            gatherModelBrushes(i, false);
            for (int k = 0; k < traceBrushCount; ++k) {
                int b = traceBrushes[k];
                if (!(data.brushes[size_t(b)].contents & contentsMask))
                    continue;
                modelClipped = true;
                if (moved ? !clipper.clipMoved(b, i, entity->transform().data(), entity->modelOffset())
                          : !clipper.clip(b, i))
                    return 0;
            }
        }
    }
    // Without a brush model clipped, the last brush listed for the world sets the flag, as
    // clipped against the end reached; with none listed the flag is clear.
    if (!modelClipped) {
        endInSolid = false;
        if (world && !smallDistances(data, start, end, mins, maxs)) {
            const int last = lastListedBrush(data, *this, 0, contentsMask);
            endInSolid = last >= 0 && clipper.endFlag(last);
        }
    }

    if (fraction > 0.96875f)
        fraction = 1;
    if ((start - endPos).length() < kEpsilon)
        fraction = 0;
    return fraction;
}
