// Angle triples to axes and quaternions, map to world space, quaternion products.
#include <gtest/gtest.h>

#include <cmath>

#include "shell/angles.h"

using vok::math::Quaternion;
using vok::math::Vector3f;

namespace {

// An absolute tolerance, which suits these unit-length components.
constexpr float kTol = 1e-5f;

// The label tells which of the three axes failed.
void expectNear(const Vector3f& v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(v.x, x, kTol) << what;
    EXPECT_NEAR(v.y, y, kTol) << what;
    EXPECT_NEAR(v.z, z, kTol) << what;
}

void expectNear(const Quaternion& q, float x, float y, float z, float w) {
    EXPECT_NEAR(q.x, x, kTol);
    EXPECT_NEAR(q.y, y, kTol);
    EXPECT_NEAR(q.z, z, kTol);
    EXPECT_NEAR(q.w, w, kTol);
}

// q starts at a non-identity value, so the test shows that AnglesToQuaternion overwrites all four
// components.
TEST(Angles, ZeroAnglesGiveTheBaseAxesAndTheIdentity) {
    Vector3f first, second, third;
    AnglesToAxes(Vector3f(0, 0, 0), first, second, third);
    expectNear(first, 0, 0, 1, "first");
    expectNear(second, 1, 0, 0, "second");
    expectNear(third, 0, 1, 0, "third");
    Quaternion q(1, 2, 3, 4);
    AnglesToQuaternion(Vector3f(0, 0, 0), q);
    expectNear(q, 0, 0, 0, 1);
}

// Q3ToWorld maps (x, y, z) to (-x, z, -y), so (1, 2, 3) becomes (-1, 3, -2), and it returns a
// reference to its own argument.
TEST(Angles, Q3ToWorldSwapsAxesInPlace) {
    Vector3f v(1, 2, 3);
    Vector3f& r = Q3ToWorld(v);
    EXPECT_EQ(&r, &v);
    EXPECT_EQ(v, Vector3f(-1, 3, -2));
}

// The constructor takes components in x, y, z, w order, so i*j = k, j*i = -k and i*i = -1.
TEST(Angles, QuaternionMultiplyIsTheHamiltonProduct) {
    const Quaternion i(1, 0, 0, 0), j(0, 1, 0, 0), k(0, 0, 1, 0), identity;
    Quaternion r;
    expectNear(QuaternionMultiply(r, i, j), 0, 0, 1, 0);
    expectNear(QuaternionMultiply(r, j, i), 0, 0, -1, 0);
    expectNear(QuaternionMultiply(r, j, k), 1, 0, 0, 0);
    expectNear(QuaternionMultiply(r, k, i), 0, 1, 0, 0);
    expectNear(QuaternionMultiply(r, i, i), 0, 0, 0, -1);

    const Quaternion a(0.1f, -0.2f, 0.3f, 0.9f);
    expectNear(QuaternionMultiply(r, identity, a), a.x, a.y, a.z, a.w);
    expectNear(QuaternionMultiply(r, a, identity), a.x, a.y, a.z, a.w);
    // The result reference is the first argument.
    EXPECT_EQ(&QuaternionMultiply(r, a, a), &r);
}

// The result can alias the left operand, the right operand or both. The function must read every
// operand before it writes, or these results would differ from the separate product.
TEST(Angles, QuaternionMultiplyAllowsTheResultToBeAnOperand) {
    const Quaternion a(0.1f, -0.2f, 0.3f, 0.9f), b(-0.4f, 0.5f, 0.2f, 0.7f);
    Quaternion separate;
    QuaternionMultiply(separate, a, b);

    Quaternion left = a;
    QuaternionMultiply(left, left, b);
    Quaternion right = b;
    QuaternionMultiply(right, a, right);
    for (const Quaternion* q : {&left, &right}) expectNear(*q, separate.x, separate.y, separate.z, separate.w);

    Quaternion both = a, square;
    QuaternionMultiply(square, a, a);
    QuaternionMultiply(both, both, both);
    expectNear(both, square.x, square.y, square.z, square.w);
}

// Angles are in hundredths of a radian, so -157 means -1.57 rad.
TEST(Angles, YawAndPitchTurnTheFacingDirection) {
    Vector3f first, second, third;
    // A quarter turn of yaw to the negative side faces +x.
    AnglesToAxes(Vector3f(0, -157, 0), first, second, third);
    // The yaw of -1.57 rad gives about (1, 0, 0.0008) for first.
    expectNear(first, std::sin(1.57f), 0, std::cos(1.57f), "yaw first");
    expectNear(second, std::cos(1.57f), 0, -std::sin(1.57f), "yaw second");
    expectNear(third, 0, 1, 0, "yaw third");

    // Positive pitch looks up; pitch is applied in the yawed frame.
    AnglesToAxes(Vector3f(50, -157, 0), first, second, third);
    // A pitch of 50 is 0.5 rad, which lifts first.y to about 0.479 and scales the horizontal part
    // by cos 0.5.
    expectNear(first, std::cos(0.5f) * std::sin(1.57f), std::sin(0.5f), std::cos(0.5f) * std::cos(1.57f),
               "yaw+pitch first");
    EXPECT_NEAR(first.dot(second), 0, kTol);
    EXPECT_NEAR(first.dot(third), 0, kTol);
    // The second, third and first axes form a right-handed basis.
    EXPECT_NEAR(second.cross(third).dot(first), 1, kTol);  // right-handed

    // Roll turns the side axes about the facing direction.
    AnglesToAxes(Vector3f(0, 0, 157), first, second, third);
    expectNear(first, 0, 0, 1, "roll first");
    // A positive roll turns the second axis from +x toward -y.
    expectNear(second, std::cos(1.57f), -std::sin(1.57f), 0, "roll second");
}

TEST(Angles, AnglesToQuaternionPutsRollFirstAndNegatesYaw) {
    const float s = std::sin(0.5f), c = std::cos(0.5f);  // half of 1 radian
    // Pitch alone lands in -z, yaw alone in +y and roll alone in -x, each as a single-axis
    // half-angle quaternion.
    const struct { Vector3f angles; Quaternion q; } cases[] = {
        {Vector3f(100, 0, 0), Quaternion(0, 0, -s, c)},
        {Vector3f(0, 100, 0), Quaternion(0, s, 0, c)},
        {Vector3f(0, 0, 100), Quaternion(-s, 0, 0, c)},
    };
    for (const auto& t : cases) {
        Quaternion q;
        AnglesToQuaternion(t.angles, q);
        expectNear(q, t.q.x, t.q.y, t.q.z, t.q.w);
    }
    // Combined: the inverse of roll * (-yaw) * pitch, products left to right.
    Quaternion q;
    // The angles are 0.3, 0.4 and 0.5 rad, so roll goes to the first Euler slot, the negated yaw
    // to the second and pitch to the third.
    AnglesToQuaternion(Vector3f(30, 40, 50), q);
    Quaternion r, y, p, expected;
    r.generateFromEulerAngles(0.5f, 0, 0);
    y.generateFromEulerAngles(0, -0.4f, 0);
    p.generateFromEulerAngles(0, 0, 0.3f);
    expected = ((r * y) * p).inverted();
    expectNear(q, expected.x, expected.y, expected.z, expected.w);
    // The combined rotation stays a unit quaternion.
    EXPECT_NEAR(q.length(), 1, kTol);
}

}  // namespace
