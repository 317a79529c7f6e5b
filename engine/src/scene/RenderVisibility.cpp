/*
 * Finds the leaf holding a point by walking the BSP node tree, tests cluster-to-cluster visibility
 * against the packed bit rows of the vis data, and derives six clip planes from a view-projection
 * matrix to cull boxes and spheres. The three parts share no state and may be called in any order.
 */
#include "RenderVisibility.h"

#include <cassert>
#include <cmath>

namespace vok::scene {

int RenderFindLeaf(const Q3BSP& map, const vok::math::Vector3f& p) {
    // Node indices are zero or above; a negative child n names leaf -(n+1), so -1 is leaf 0 and -5
    // is leaf 4.
    int index = 0;
    // A valid map's tree is no deeper than maxTreeDepth and its children and planes are in range.
    for (int depth = 0; depth <= Q3BSP::maxTreeDepth; ++depth) {
        if (index < 0) {
            assert(-(index + 1) < map.numLeaves());
            return -(index + 1);
        }
        assert(index < map.numNodes());
        const BSPNode& node = map.nodes()[index];
        assert(node.plane >= 0 && node.plane < map.numPlanes());
        const BSPPlane& plane = map.planes()[node.plane];
        const float side = plane.normal.dot(p) - plane.d;
        index = node.children[side >= 0.0f ? 0 : 1];
    }
    // Reached only when the walk runs past the depth bound, which keeps a looping tree from
    // hanging; -1 means no leaf.
    return -1;
}

bool RenderClusterVisible(const BSPVisData& vis, int from, int to) {
    // Each cluster owns a row of sz_vecs bytes, and target `to` is bit (to & 7) of byte to >> 3.
    // For example, from 2, to 11 and sz_vecs 4 give byte 9, bit 3.
    if (vis.n_vecs <= 0 || from < 0) return true;
    if (to < 0 || to >= vis.n_vecs || from >= vis.n_vecs) return false;
    const std::size_t at = static_cast<std::size_t>(from) * static_cast<std::size_t>(vis.sz_vecs) +
                           static_cast<std::size_t>(to >> 3);
    // Guards against a vis buffer shorter than n_vecs rows.
    if (at >= vis.vecs.size()) return false;
    return (vis.vecs[at] & (1u << (to & 7))) != 0;
}

RenderFrustum::RenderFrustum(const vok::math::Matrix4f& m) {
    // clip_j = sum_i p_i * m[i][j] with p_3 = 1; inside is w + x >= 0, w - x >= 0, and so on.
    auto column = [&m](int j, int i) { return m.m[i * 4 + j]; };
    const int axes[6] = {0, 0, 1, 1, 2, 2};
    const float signs[6] = {1, -1, 1, -1, 1, -1};
    // Plane k is column 3 plus or minus column axes[k]. So k 0 gives w + x, k 1 gives w - x, and
    // likewise for y and z.
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < 4; ++i) planes_[k][i] = column(3, i) + signs[k] * column(axes[k], i);
}

bool RenderFrustum::intersectsBox(const float mins[3], const float maxs[3]) const {
    for (const auto& pl : planes_) {
        // The corner furthest along the plane's normal.
        float d = pl[3];
        // Taking max where the normal is positive and min where it is negative picks the corner
        // furthest inside. If even that corner is behind the plane, the whole box is.
        for (int i = 0; i < 3; ++i) d += pl[i] * (pl[i] >= 0.0f ? maxs[i] : mins[i]);
        if (d < 0.0f) return false;
    }
    return true;
}

bool RenderFrustum::intersectsSphere(const vok::math::Vector3f& c, float radius) const {
    for (const auto& pl : planes_) {
        const float d = pl[0] * c.x + pl[1] * c.y + pl[2] * c.z + pl[3];
        // The planes are not normalised, so the radius is scaled by the normal's length rather
        // than dividing d.
        const float length = std::sqrt(pl[0] * pl[0] + pl[1] * pl[1] + pl[2] * pl[2]);
        if (d < -radius * length) return false;
    }
    return true;
}

}  // namespace vok::scene
