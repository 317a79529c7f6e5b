// What the renderer hands to everything it draws in one render call.
#pragma once

#include <vector>

#include "vok/math/Matrix4f.h"
#include "vok/math/Quaternion.h"
#include "vok/math/Vector3f.h"
#include "vok/video/Videodevice.h"

namespace vok::scene {

enum RenderPass {
    PASS_OPAQUE = 0,       // depth test and depth writes on, no blending
    PASS_TRANSLUCENT = 1,  // after all opaque geometry: blending, no depth writes
};

struct RenderContext {
    vok::video::Videodevice* device = nullptr;
    vok::math::Matrix4f view;        // world -> view (row vectors)
    vok::math::Matrix4f projection;  // view -> clip
    vok::math::Vector3f cameraPosition;
    vok::math::Quaternion cameraRotation;  // world -> view, as the camera holds it
    // View-space axes in world space, for camera-facing quads.
    vok::math::Vector3f cameraRight, cameraUp, cameraForward;
    std::vector<vok::video::DynamicLight> lights;  // world space, at most kMaxDynamicLights
    float ambient[3] = {0, 0, 0};
    bool wireframe = false;
    bool transparency = true;
    unsigned drawCalls = 0;  // renderables may count what they issue
};

}  // namespace vok::scene
