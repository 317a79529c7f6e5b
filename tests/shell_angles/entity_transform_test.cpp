// An entity's mesh turned by its angles faces where AnglesToAxes and the camera look.
//
// The entity's layout: a group at its origin with the zero rotation, the mesh node under it
// taking the pose built from AnglesToQuaternion. The camera turns by pitch, then yaw.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "shell/angles.h"
#include "vok/base/Float4.h"
#include "vok/math/Matrix4f.h"
#include "vok/scene/Camera.h"
#include "vok/scene/Group.h"
#include "vok/scene/RenderableMeshNode.h"

using vok::math::Matrix4f;
using vok::math::Quaternion;
using vok::math::Vector3f;

namespace {

constexpr float kTol = 1e-4f;
constexpr float kQuarterTurn = 157.07963f;  // hundredths of a radian

void expectNear(const Vector3f& got, const Vector3f& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, kTol) << what;
    EXPECT_NEAR(got.y, want.y, kTol) << what;
    EXPECT_NEAR(got.z, want.z, kTol) << what;
}

struct Axes {
    Vector3f first, second, third;
};

Axes axesOf(const Vector3f& angles) {
    Axes a;
    AnglesToAxes(angles, a.first, a.second, a.third);
    return a;
}

// The world matrix of an entity's mesh node at the given origin and angles.
Matrix4f meshWorldMatrix(const Vector3f& origin, const Vector3f& angles) {
    auto group = std::make_unique<vok::scene::Group>("entity");
    auto* node = new vok::scene::RenderableMeshNode("tnode", nullptr);
    Quaternion zero;
    zero.generateFromRotAxisAndAngle(Vector3f(0, 1, 0), 0);
    node->position(Vector3f(0, 0, 0));
    node->rotation(zero);
    group->addChild(node);
    group->position(origin);
    group->rotation(zero);

    Quaternion q(0, 0, 0, 1);
    AnglesToQuaternion(angles, q);
    Matrix4f transform;
    transform.fromQuaternion(vok::base::Float4(q.x, q.y, q.z, q.w));
    transform.setTranslation(origin);
    node->extractLocalTransformFrom(transform);
    return node->worldMatrix();
}

std::unique_ptr<vok::scene::Camera> cameraAt(float pitch, float yaw) {
    auto camera = std::make_unique<vok::scene::Camera>("camera");
    Quaternion p, y, r;
    p.generateFromEulerAngles(pitch * 0.01f, 0, 0);
    y.generateFromEulerAngles(0, yaw * 0.01f, 0);
    camera->rotation(QuaternionMultiply(r, p, y));
    camera->position(Vector3f(3, -4, 5));
    return camera;
}

void expectCameraLooksAlong(const std::unique_ptr<vok::scene::Camera>& camera, const Vector3f& first) {
    expectNear(camera->forward(), first, "camera forward");
    // What the renderer draws: the facing direction is straight ahead in view space.
    expectNear(camera->viewMatrix().transformVector(first), Vector3f(0, 0, 1), "view space");
}

}  // namespace

// A model built along +z turned by yaw alone: its axes are those of AnglesToAxes, and the
// camera with that yaw looks along its +z.
TEST(EntityTransform, YawTurnsAModelBuiltAlongZToTheFacingAxes) {
    const float yaws[] = {0, 157, 78, -157, -78, 300, 314.159f, -500, 1000};
    for (float yaw : yaws) {
        SCOPED_TRACE(yaw);
        const Vector3f angles(0, yaw, 0);
        const Axes a = axesOf(angles);
        const Matrix4f world = meshWorldMatrix(Vector3f(100, 20, -50), angles);
        expectNear(world.transformVector(Vector3f(0, 0, 1)), a.first, "+z");
        expectNear(world.transformVector(Vector3f(1, 0, 0)), a.second, "+x");
        expectNear(world.transformVector(Vector3f(0, 1, 0)), a.third, "+y");
        expectCameraLooksAlong(cameraAt(0, yaw), a.first);
    }
    // The two turns the mirror showed: +z to (-1, 0, 0) and to (-0.703, 0, 0.711).
    expectNear(meshWorldMatrix(Vector3f(), Vector3f(0, 157, 0)).transformVector(Vector3f(0, 0, 1)),
               Vector3f(-std::sin(1.57f), 0, std::cos(1.57f)), "quarter turn");
    expectNear(meshWorldMatrix(Vector3f(), Vector3f(0, 78, 0)).transformVector(Vector3f(0, 0, 1)),
               Vector3f(-std::sin(0.78f), 0, std::cos(0.78f)), "eighth turn");
}

// Pitch turns a model about its third angle slot, so a model that pitches with the view is
// built along +x and carries a quarter turn of yaw more than the view (the held launcher):
// its +x, -z and +y then lie along the three facing axes for every pitch and yaw.
TEST(EntityTransform, PitchAndYawTurnAModelBuiltAlongXWithTheView) {
    const struct { float pitch, yaw; } views[] = {
        {0, 0},     {50, 0},   {-50, 0},   {135, 0},   {-135, 0}, {50, 157}, {-30, 78},
        {100, -157}, {20, 300}, {-120, 600}, {78, -78}, {135, 314.159f},
    };
    for (const auto& v : views) {
        SCOPED_TRACE(testing::Message() << "pitch " << v.pitch << " yaw " << v.yaw);
        const Axes a = axesOf(Vector3f(v.pitch, v.yaw, 0));
        const Matrix4f world = meshWorldMatrix(Vector3f(0, 48, 0), Vector3f(v.pitch, v.yaw + kQuarterTurn, 0));
        expectNear(world.transformVector(Vector3f(1, 0, 0)), a.first, "+x");
        expectNear(world.transformVector(Vector3f(0, 0, -1)), a.second, "-z");
        expectNear(world.transformVector(Vector3f(0, 1, 0)), a.third, "+y");
        expectCameraLooksAlong(cameraAt(v.pitch, v.yaw), a.first);
    }
}
