// The camera's view and projection: where world points land in clip space.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "vok/math/Quaternion.h"
#include "vok/scene/Camera.h"

using vok::math::Matrix4f;
using vok::math::Quaternion;
using vok::math::Vector3f;
using vok::scene::Camera;

namespace {

constexpr float kPi = 3.14159265f;

// Normalised device coordinates of a world point.
Vector3f ndc(const Camera& c, const Vector3f& p) {
    const Matrix4f m = c.viewMatrix() * c.projectionMatrix();
    const float x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
    const float y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
    const float z = p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14];
    const float w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    return {x / w, y / w, z / w};
}

std::unique_ptr<Camera> camera(float pitch, float yaw, const Vector3f& eye, unsigned w = 640, unsigned h = 480) {
    std::unique_ptr<Camera> c(new Camera("camera"));
    c->viewport(0, 0, w, h);
    c->calculatePerspective(kPi / 2, 1, 10000);
    Quaternion qp, qy;
    qp.generateFromEulerAngles(pitch, 0, 0);
    qy.generateFromEulerAngles(0, yaw, 0);
    c->rotation(qp * qy);
    c->position(eye);
    return c;
}

void expectNear(const Vector3f& a, const Vector3f& b) {
    EXPECT_NEAR(a.x, b.x, 1e-3f);
    EXPECT_NEAR(a.y, b.y, 1e-3f);
    EXPECT_NEAR(a.z, b.z, 1e-3f);
}

TEST(Camera, ProjectsTheViewDirectionToTheCentre) {
    struct Case {
        float pitch, yaw;
        Vector3f direction;
    };
    const float s = std::sqrt(0.5f);
    const Case cases[] = {{0, 0, {0, 0, 1}}, {0, -kPi / 2, {1, 0, 0}}, {0, kPi / 2, {-1, 0, 0}},
                          {-kPi / 4, 0, {0, -s, s}}, {-kPi / 4, -kPi / 2, {s, -s, 0}}};
    const Vector3f eye(10, 20, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pitch " << c.pitch << " yaw " << c.yaw);
        const auto camPtr = camera(c.pitch, c.yaw, eye);
        const Camera& cam = *camPtr;
        expectNear(cam.forward(), c.direction);
        const Vector3f p = ndc(cam, eye + c.direction * 100);
        EXPECT_NEAR(p.x, 0, 1e-4f);
        EXPECT_NEAR(p.y, 0, 1e-4f);
        // Right is to the right on screen and up is up, so the picture is not mirrored.
        EXPECT_GT(ndc(cam, eye + c.direction * 100 + cam.right() * 10).x, 0.05f);
        EXPECT_GT(ndc(cam, eye + c.direction * 100 + cam.up() * 10).y, 0.05f);
    }
}

TEST(Camera, HorizontalFieldOfViewAndViewportAspect) {
    const auto camPtr = camera(0, 0, {0, 0, 0});
    const Camera& cam = *camPtr;
    // 90 degrees across: x = z lies on the right edge; the vertical edge is at y = z * 3/4.
    EXPECT_NEAR(ndc(cam, {100, 0, 100}).x, 1.0f, 1e-4f);
    EXPECT_NEAR(ndc(cam, {0, 75, 100}).y, 1.0f, 1e-4f);
    const auto square = camera(0, 0, {0, 0, 0}, 500, 500);
    EXPECT_NEAR(ndc(*square, {0, 100, 100}).y, 1.0f, 1e-4f);
    // Depth runs from -1 at the near plane to 1 at the far plane.
    EXPECT_NEAR(ndc(cam, {0, 0, 1}).z, -1.0f, 1e-4f);
    EXPECT_NEAR(ndc(cam, {0, 0, 10000}).z, 1.0f, 1e-3f);
}

TEST(Camera, UnusableProjectionFallsBackToDefaults) {
    const float cases[][3] = {{0, 1, 10000}, {4, 1, 10000}, {NAN, 1, 10000}, {1, 0, 10000}, {1, 10, 5}, {1, 1, INFINITY}};
    for (const auto& c : cases) {
        Camera cam("camera");
        cam.calculatePerspective(c[0], c[1], c[2]);
        EXPECT_NEAR(cam.fov(), kPi / 2, 1e-6f);
        EXPECT_EQ(cam.nearPlane(), 1.0f);
        EXPECT_EQ(cam.farPlane(), 10000.0f);
        for (float v : cam.projectionMatrix().m) EXPECT_TRUE(std::isfinite(v));
    }
    Camera empty("camera");  // no viewport yet: a usable aspect all the same
    for (float v : empty.projectionMatrix().m) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
