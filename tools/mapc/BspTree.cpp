/*
 * Builds the world's BSP tree into out by surface-area-heuristic splitting on axis-aligned planes
 * at brush bound coordinates. run takes the union of all brush bounds and always places a node at
 * the root, appending the first node. build and splitNode then recurse depth-first: build either
 * makes a leaf or hands a chosen split to splitNode, which appends a node, partitions brush and
 * face indices by the plane and builds both children. Nodes, leaves, leafBrushes and leafFaces are
 * all appended to out_ in that recursion order, and children refer to them by index.
 */
#include "tools/mapc/BspTree.h"

#include <algorithm>
#include <cmath>

namespace mapc {

namespace {

// Tolerance for "on the plane": a bound within 0.01 of a split counts as touching, not crossing,
// and candidates this close to the region's own faces are skipped.
const double kEpsilon = 0.01;
// Fixed cost added to every split, so a split must beat the leaf cost (the item count) by more
// than 0.1.
const double kTraversalCost = 0.1;
// Depth at which build stops splitting and makes a leaf, whatever the cost.
const int kMaxDepth = 64;

double surfaceArea(const Bounds& b) {
    double dx = b.maxs.x - b.mins.x, dy = b.maxs.y - b.mins.y, dz = b.maxs.z - b.mins.z;
    return 2 * (dx * dy + dy * dz + dz * dx);
}

// Rounds outward (floor of mins, ceil of maxs), so the integer box always contains the real one.
void intBounds(const Bounds& b, int mins[3], int maxs[3]) {
    for (int a = 0; a < 3; ++a) {
        mins[a] = static_cast<int>(std::floor(b.mins[a]));
        maxs[a] = static_cast<int>(std::ceil(b.maxs[a]));
    }
}

class TreeBuilder {
public:
    TreeBuilder(const std::vector<TreeItem>& brushes, const std::vector<TreeItem>& faces, PlaneTable& planes,
                BspData& out)
        : brushes_(brushes), faces_(faces), planes_(planes), out_(out) {}

    void run() {
        Bounds region;
        // With no brushes the region is the default Bounds, so chooseSplit fails and the fallback
        // split is used.
        if (brushes_.empty()) {
            region = Bounds{};
        } else {
            region = brushes_[0].bounds;
            for (const TreeItem& b : brushes_)
                for (int a = 0; a < 3; ++a) {
                    region.mins[a] = std::min(region.mins[a], b.bounds.mins[a]);
                    region.maxs[a] = std::max(region.maxs[a], b.bounds.maxs[a]);
                }
        }
        std::vector<int> all(brushes_.size()), allFaces(faces_.size());
        for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
        for (size_t i = 0; i < allFaces.size(); ++i) allFaces[i] = static_cast<int>(i);

        int axis = -1;
        double split = 0;
        if (!chooseSplit(region, all, axis, split)) {
            // A tree needs a node at its root: halve the region along x.
            axis = 0;
            split = 0.5 * (region.mins.x + region.maxs.x);
        }
        splitNode(region, all, allFaces, axis, split, 0);
    }

private:
    // Returns false for no items, a region of zero area, or when no candidate beats the leaf cost
    // n. For example, in a 2×2×2 cube region (area 24) with two brushes filling x 0..1 and 1..2,
    // the candidate x=1 gives front 1 and back 1 with child areas 16 each: 0.1 + 32/24 ≈ 1.43 < 2,
    // so it is chosen.
    bool chooseSplit(const Bounds& region, const std::vector<int>& items, int& bestAxis, double& bestValue) {
        const size_t n = items.size();
        if (n == 0) return false;
        double parentArea = surfaceArea(region);
        if (!(parentArea > 0)) return false;
        double bestCost = static_cast<double>(n);
        bestAxis = -1;
        std::vector<double> mins(n), maxs(n), candidates;
        for (int a = 0; a < 3; ++a) {
            candidates.clear();
            for (size_t i = 0; i < n; ++i) {
                const Bounds& b = brushes_[items[i]].bounds;
                mins[i] = b.mins[a];
                maxs[i] = b.maxs[a];
                for (double v : {b.mins[a], b.maxs[a]})
                    if (v > region.mins[a] + kEpsilon && v < region.maxs[a] - kEpsilon) candidates.push_back(v);
            }
            if (candidates.empty()) continue;
            std::sort(mins.begin(), mins.end());
            std::sort(maxs.begin(), maxs.end());
            std::sort(candidates.begin(), candidates.end());
            candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
            for (double v : candidates) {
                // Counts brushes reaching past v+eps (front side) via the sorted maxs; back counts
                // those starting below v-eps. A brush spanning v is counted on both sides.
                size_t front = maxs.end() - std::upper_bound(maxs.begin(), maxs.end(), v + kEpsilon);
                size_t back = std::lower_bound(mins.begin(), mins.end(), v - kEpsilon) - mins.begin();
                Bounds f = region, b = region;
                f.mins[a] = v;
                b.maxs[a] = v;
                double cost = kTraversalCost + (surfaceArea(f) * front + surfaceArea(b) * back) / parentArea;
                // The 1e-9 margin keeps the earlier candidate on ties, so equal costs never switch
                // axis or value.
                if (cost < bestCost - 1e-9) {
                    bestCost = cost;
                    bestAxis = a;
                    bestValue = v;
                }
            }
        }
        return bestAxis >= 0;
    }

    int build(const Bounds& region, const std::vector<int>& items, const std::vector<int>& faceItems, int depth) {
        int axis = -1;
        double split = 0;
        if (depth >= kMaxDepth || !chooseSplit(region, items, axis, split)) return makeLeaf(region, items, faceItems);
        return splitNode(region, items, faceItems, axis, split, depth);
    }

    int splitNode(const Bounds& region, const std::vector<int>& items, const std::vector<int>& faceItems, int axis,
                  double split, int depth) {
        Vec3 normal;
        normal[axis] = 1;
        Plane plane{normal, split};
        // The node is addressed by index rather than reference because the recursive builds below
        // append to out_.nodes and may reallocate it.
        int nodeIndex = static_cast<int>(out_.nodes.size());
        out_.nodes.emplace_back();
        out_.nodes[nodeIndex].plane = planes_.find(plane);
        // Takes the split position back from the plane stored in the table, so the partition
        // matches the plane the node actually references.
        split = planes_[out_.nodes[nodeIndex].plane].dist * planes_[out_.nodes[nodeIndex].plane].normal[axis];
        intBounds(region, out_.nodes[nodeIndex].mins, out_.nodes[nodeIndex].maxs);

        std::vector<int> front, back, frontFaces, backFaces;
        for (int i : items) {
            const Bounds& b = brushes_[i].bounds;
            // Brushes merely touching the plane within kEpsilon go to one side only; faces below
            // use inclusive tests, so a face lying on the plane is listed in both children.
            if (b.maxs[axis] > split + kEpsilon) front.push_back(i);
            if (b.mins[axis] < split - kEpsilon) back.push_back(i);
        }
        for (int i : faceItems) {
            const Bounds& b = faces_[i].bounds;
            if (b.maxs[axis] >= split - kEpsilon) frontFaces.push_back(i);
            if (b.mins[axis] <= split + kEpsilon) backFaces.push_back(i);
        }
        Bounds f = region, b = region;
        // Clamping keeps a child region from inverting when the split lies outside the region, as
        // the root fallback can.
        f.mins[axis] = std::min(split, region.maxs[axis]);
        b.maxs[axis] = std::max(split, region.mins[axis]);
        int frontChild = build(f, front, frontFaces, depth + 1);
        int backChild = build(b, back, backFaces, depth + 1);
        out_.nodes[nodeIndex].children[0] = frontChild;
        out_.nodes[nodeIndex].children[1] = backChild;
        return nodeIndex;
    }

    // Appends the leaf's brush and face file indices as contiguous runs and returns -(leaf index +
    // 1), so the first leaf is -1, keeping leaves apart from node indices, which are zero or
    // greater.
    int makeLeaf(const Bounds& region, const std::vector<int>& items, const std::vector<int>& faceItems) {
        BspLeaf leaf{};
        intBounds(region, leaf.mins, leaf.maxs);
        leaf.leafbrush = static_cast<int>(out_.leafBrushes.size());
        leaf.n_leafbrushes = static_cast<int>(items.size());
        for (int i : items) out_.leafBrushes.push_back(brushes_[i].index);
        leaf.leafface = static_cast<int>(out_.leafFaces.size());
        leaf.n_leaffaces = static_cast<int>(faceItems.size());
        for (int i : faceItems) out_.leafFaces.push_back(faces_[i].index);
        out_.leaves.push_back(leaf);
        return -static_cast<int>(out_.leaves.size());
    }

    const std::vector<TreeItem>& brushes_;
    const std::vector<TreeItem>& faces_;
    PlaneTable& planes_;
    BspData& out_;
};

}  // namespace

void MAPC_BuildTree(const std::vector<TreeItem>& brushes, const std::vector<TreeItem>& faces, PlaneTable& planes,
                    BspData& out) {
    TreeBuilder(brushes, faces, planes, out).run();
}

}  // namespace mapc
