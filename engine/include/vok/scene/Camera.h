// The camera: a node whose position is the eye and whose rotation turns world directions into
// view space (x right, y up, z forward), with a perspective projection and a viewport.
#pragma once

#include "vok/math/Matrix4f.h"
#include "vok/math/Vector3f.h"
#include "vok/scene/Node.h"

namespace vok::scene {

struct Viewport {
    unsigned x = 0, y = 0, width = 0, height = 0;
};

class Camera : public Node {
public:
    explicit Camera(const vok::base::String& name);

    using Node::position;
    using Node::rotation;
    const vok::math::Vector3f& position() const { return transform().position(); }
    const vok::math::Quaternion& rotation() const { return transform().rotation(); }

    virtual void viewport(unsigned x, unsigned y, unsigned width, unsigned height);
    const Viewport& viewport() const { return viewport_; }

    // fov is the horizontal field of view in radians; the vertical one follows from the
    // viewport's aspect so the picture is never stretched. Values that cannot make a
    // projection (fov outside (0, pi), near <= 0, far <= near, non-finite) are replaced by
    // 90 degrees, 1 and 10000 with a warning.
    virtual void calculatePerspective(float fov, float nearPlane, float farPlane);
    float fov() const { return fov_; }
    float nearPlane() const { return near_; }
    float farPlane() const { return far_; }
    // Width / height of the viewport; 4/3 while the viewport is empty.
    float aspect() const;

    // World -> view (row vectors).
    vok::math::Matrix4f viewMatrix() const;
    // View -> OpenGL clip space (depth -1 at the near plane, 1 at the far plane).
    vok::math::Matrix4f projectionMatrix() const;

    // View axes in world space.
    vok::math::Vector3f right() const;
    vok::math::Vector3f up() const;
    vok::math::Vector3f forward() const;

private:
    Viewport viewport_;
    float fov_ = 1.5707964f;
    float near_ = 1.0f;
    float far_ = 10000.0f;
};

}  // namespace vok::scene
