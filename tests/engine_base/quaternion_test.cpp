#include <gtest/gtest.h>

#include <cmath>

#include "math_testing.h"
#include "vok/math/Quaternion.h"

using namespace mathtest;
using vok::math::Quaternion;
using vok::math::Vector3f;

namespace {

Quaternion euler(float ax, float ay, float az) {
    Quaternion q;
    q.generateFromEulerAngles(ax, ay, az);
    return q;
}

Quaternion axisAngle(const Vector3f& axis, float angle) {
    Quaternion q;
    q.generateFromRotAxisAndAngle(axis, angle);
    return q;
}

}  // namespace

TEST(Quaternion, SingleAxisEulerTurnsByRightHandRule) {
    const float h = kPi / 2;
    struct Case {
        float ax, ay, az;
        Vector3f in, out;
    };
    const Case cases[] = {
        {h, 0, 0, {0, 1, 0}, {0, 0, 1}},   // about x: y towards z
        {h, 0, 0, {0, 0, 1}, {0, -1, 0}},
        {0, h, 0, {0, 0, 1}, {1, 0, 0}},   // about y: z towards x
        {0, h, 0, {1, 0, 0}, {0, 0, -1}},
        {0, 0, h, {1, 0, 0}, {0, 1, 0}},   // about z: x towards y
        {0, 0, h, {0, 1, 0}, {-1, 0, 0}},
        {-h, 0, 0, {0, 1, 0}, {0, 0, -1}},
        {0, 0, kPi, {1, 2, 3}, {-1, -2, 3}},
        {0, h, 0, {0, 1, 0}, {0, 1, 0}},   // the axis itself stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ax << ", " << c.ay << ", " << c.az);
        Quaternion q = euler(c.ax, c.ay, c.az);
        EXPECT_NEAR(q.length(), 1.0f, kEps);
        EXPECT_TRUE(near(q.rotateVector(c.in), c.out));
    }
    EXPECT_TRUE(near(euler(0, 0, 0), Quaternion()));
    EXPECT_TRUE(near(euler(h, 0, 0), Quaternion(std::sin(h / 2), 0, 0, std::cos(h / 2))));
}

TEST(Quaternion, EulerAnglesApplyXThenYThenZ) {
    const float ax = 0.3f, ay = -1.1f, az = 2.0f;
    const Quaternion q = euler(ax, ay, az);
    EXPECT_TRUE(near(q, euler(0, 0, az) * euler(0, ay, 0) * euler(ax, 0, 0)));
    const Vector3f v(0.2f, -0.7f, 1.5f);
    const Vector3f stepwise = euler(0, 0, az).rotateVector(euler(0, ay, 0).rotateVector(euler(ax, 0, 0).rotateVector(v)));
    EXPECT_TRUE(near(q.rotateVector(v), stepwise));
}

TEST(Quaternion, HamiltonProductOrder) {
    const Quaternion i(1, 0, 0, 0), j(0, 1, 0, 0), k(0, 0, 1, 0);
    EXPECT_TRUE(near(i * j, k));
    EXPECT_TRUE(near(j * i, Quaternion(0, 0, -1, 0)));
    EXPECT_TRUE(near(j * k, i));
    EXPECT_TRUE(near(k * i, j));
    EXPECT_TRUE(near(i * i, Quaternion(0, 0, 0, -1)));

    const Quaternion a = axisAngle({1, 2, 3}, 0.7f), b = axisAngle({-2, 0.5f, 1}, 1.9f);
    EXPECT_TRUE(near(a * Quaternion(), a));
    EXPECT_TRUE(near(Quaternion() * a, a));
    // a * b turns by b first, then by a.
    const Vector3f v(1, -2, 0.5f);
    EXPECT_TRUE(near((a * b).rotateVector(v), a.rotateVector(b.rotateVector(v))));
    EXPECT_FALSE(near((a * b).rotateVector(v), (b * a).rotateVector(v)));
}

TEST(Quaternion, InverseUndoesRotation) {
    const Quaternion q = axisAngle({0.3f, -1, 0.2f}, 2.4f);
    const Vector3f v(3, 1, -2);
    EXPECT_TRUE(near(q.inverted().rotateVector(q.rotateVector(v)), v));
    EXPECT_TRUE(near(q * q.inverted(), Quaternion()));
    EXPECT_TRUE(near(q.inverted(), Quaternion(-q.x, -q.y, -q.z, q.w)));

    // A non-unit quaternion inverts to the unit conjugate; zero gives the identity.
    const Quaternion scaled(q.x * 3, q.y * 3, q.z * 3, q.w * 3);
    EXPECT_NEAR(scaled.inverted().length(), 1.0f, kEps);
    EXPECT_TRUE(near(scaled.inverted(), q.inverted()));
    EXPECT_TRUE(near(Quaternion(0, 0, 0, 0).inverted(), Quaternion()));

    Quaternion n(0, 0, 0, 0);
    EXPECT_TRUE(near(n.normalize(), Quaternion()));
    Quaternion m(0, 3, 0, 4);
    m.normalize();
    EXPECT_TRUE(near(m, Quaternion(0, 0.6f, 0, 0.8f)));
}

TEST(Quaternion, AxisAngleNormalisesAxis) {
    EXPECT_TRUE(near(axisAngle({0, 5, 0}, 0.8f), euler(0, 0.8f, 0)));
    EXPECT_TRUE(near(axisAngle({-2, 0, 0}, 0.8f), euler(-0.8f, 0, 0)));
    EXPECT_TRUE(near(axisAngle({0, 0, 1}, kPi / 2).rotateVector({1, 0, 0}), Vector3f(0, 1, 0)));
    EXPECT_TRUE(near(axisAngle({0, 0, 0}, 1.0f), Quaternion()));
    EXPECT_TRUE(near(axisAngle({NAN, 0, 0}, 1.0f), Quaternion()));
}

// The view looks along (0, 0, 1) turned by the inverse of the camera's rotation, which the game
// frame builds as R(pitch) * R(yaw).
TEST(Quaternion, CameraForwardFollowsPitchAndYaw) {
    const float h = kPi / 2, d = kPi / 4, s = std::sqrt(0.5f);
    struct Case {
        float pitch, yaw;
        Vector3f forward;
    };
    const Case cases[] = {
        {0, 0, {0, 0, 1}},
        {0, -h, {1, 0, 0}},   // negative yaw turns towards +x
        {0, h, {-1, 0, 0}},
        {0, kPi, {0, 0, -1}},
        {-d, 0, {0, -s, s}},  // negative pitch looks down
        {d, 0, {0, s, s}},
        {-d, -h, {s, -s, 0}}, // pitch stays relative to the view after turning
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pitch " << c.pitch << " yaw " << c.yaw);
        const Quaternion q = euler(c.pitch, 0, 0) * euler(0, c.yaw, 0);
        const Quaternion inv = q.inverted();
        const Vector3f forward = inv.rotateVector({0, 0, 1});
        EXPECT_TRUE(near(forward, c.forward));
        // Right lies level and to the right of the view: up x forward in this y-up frame.
        const Vector3f right = inv.rotateVector({1, 0, 0});
        EXPECT_NEAR(right.y, 0.0f, kEps);
        EXPECT_TRUE(near(right, Vector3f(0, 1, 0).cross(forward).normalize()));
        // The camera's rotation takes the world direction back to view space.
        EXPECT_TRUE(near(q.rotateVector(forward), Vector3f(0, 0, 1)));
    }
}
