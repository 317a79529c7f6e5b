/*
 * A scene node with a viewport and a perspective projection: viewMatrix inverts the node's pose,
 * projectionMatrix builds a clip matrix from the stored field of view, planes and viewport aspect,
 * and right, up and forward turn the unit axes by the same inverse rotation the view uses.
 */
#include "vok/scene/Camera.h"

#include <cmath>

#include "vok/base/Log.h"

namespace vok::scene {

using vok::math::Matrix4f;
using vok::math::Vector3f;

Camera::Camera(const vok::base::String& name) : Node(name) {}

void Camera::viewport(unsigned x, unsigned y, unsigned width, unsigned height) {
    viewport_ = Viewport{x, y, width, height};
}

void Camera::calculatePerspective(float fov, float nearPlane, float farPlane) {
    // Rejects non-finite input, a field of view outside (0, 3.1415), where tan(fov / 2) has its
    // pole, and planes not ordered 0 < near < far.
    const bool ok = std::isfinite(fov) && std::isfinite(nearPlane) && std::isfinite(farPlane) &&
                    fov > 0.0f && fov < 3.1415f && nearPlane > 0.0f && farPlane > nearPlane;
    if (!ok) {
        vok::base::log("Camera::calculatePerspective", vok::base::LOG_WARNING)
            << "unusable projection (" << fov << ", " << nearPlane << ", " << farPlane
            << "), using 90 degrees, 1, 10000\n";
        fov = 1.5707964f;
        nearPlane = 1.0f;
        farPlane = 10000.0f;
    }
    fov_ = fov;
    near_ = nearPlane;
    far_ = farPlane;
}

float Camera::aspect() const {
    // An empty viewport falls back to 4:3 rather than dividing by zero.
    if (viewport_.width == 0 || viewport_.height == 0) return 4.0f / 3.0f;
    return static_cast<float>(viewport_.width) / static_cast<float>(viewport_.height);
}

Matrix4f Camera::viewMatrix() const {
    // The inverse of the camera's pose: p * M = rotation() turning (p - eye) into view space.
    Matrix4f m;
    m.fromQuaternion(rotation().inverted());
    m.setTranslation(-m.transformVector(position()));
    return m;
}

Matrix4f Camera::projectionMatrix() const {
    const float sx = 1.0f / std::tan(fov_ * 0.5f);
    // The field of view is horizontal: at 90 degrees and aspect 4/3, sx = 1 and sy = 1.33.
    const float sy = sx * aspect();
    Matrix4f p;
    for (float& v : p.m) v = 0.0f;
    p.m[0] = sx;
    p.m[5] = sy;
    // View z = near gives clip z = -near with w = near, and z = far gives z = far, so depth runs
    // from -1 to 1 after the divide.
    p.m[10] = (far_ + near_) / (far_ - near_);
    p.m[11] = 1.0f;  // clip w = view z
    p.m[14] = -2.0f * far_ * near_ / (far_ - near_);
    return p;
}

Vector3f Camera::right() const { return rotation().inverted().rotateVector(Vector3f(1, 0, 0)); }
Vector3f Camera::up() const { return rotation().inverted().rotateVector(Vector3f(0, 1, 0)); }
Vector3f Camera::forward() const { return rotation().inverted().rotateVector(Vector3f(0, 0, 1)); }

}  // namespace vok::scene
