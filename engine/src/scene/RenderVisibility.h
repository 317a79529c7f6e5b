// Visibility of the map from a point: the leaf it stands in, cluster visibility, and a view
// frustum against boxes.
#pragma once

#include "vok/math/Matrix4f.h"
#include "vok/math/Vector3f.h"
#include "vok/scene/Q3BSP.h"

namespace vok::scene {

// The leaf that holds p, walking the node tree of a valid map from node 0 (front side on ties).
int RenderFindLeaf(const Q3BSP& map, const vok::math::Vector3f& p);

// Whether cluster `to` may be seen from cluster `from`. Everything is visible without
// visibility data and from cluster -1 (outside the map); otherwise cluster -1 never is.
bool RenderClusterVisible(const BSPVisData& vis, int from, int to);

class RenderFrustum {
public:
    // The six clip planes of a world -> clip matrix (row vectors, OpenGL clip space).
    explicit RenderFrustum(const vok::math::Matrix4f& viewProjection);
    // False only when the box lies wholly outside one plane.
    bool intersectsBox(const float mins[3], const float maxs[3]) const;
    // False only when the sphere lies wholly outside one plane.
    bool intersectsSphere(const vok::math::Vector3f& centre, float radius) const;

private:
    float planes_[6][4];
};

}  // namespace vok::scene
