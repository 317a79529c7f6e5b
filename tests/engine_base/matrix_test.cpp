/*
 * Checks Matrix4f, Transform and Plane against Quaternion. A matrix built from a quaternion turns
 * vectors by the inverse rotation, and products apply the left operand first. Inversion falls back
 * to identity on singular input, clone copies raw arrays and resets on null, and Transform
 * round-trips through a matrix while dropping scale. kRotations gives one shared set of rotations:
 * identity, one about each axis, oblique axes, and an angle close to pi where w is nearly zero.
 */
#include <gtest/gtest.h>

#include "math_testing.h"
#include "vok/base/Float4.h"
#include "vok/math/Matrix4f.h"
#include "vok/math/Plane.h"
#include "vok/math/Transform.h"

using namespace mathtest;
using vok::math::Matrix4f;
using vok::math::Quaternion;
using vok::math::Transform;
using vok::math::Vector3f;

namespace {

// Turns generateFromRotAxisAndAngle, which fills an existing quaternion, into an expression that
// yields a value.
Quaternion axisAngle(const Vector3f& axis, float angle) {
    Quaternion q;
    q.generateFromRotAxisAndAngle(axis, angle);
    return q;
}

const Quaternion kRotations[] = {
    Quaternion(),
    axisAngle({1, 0, 0}, 1.2f),
    axisAngle({0, 1, 0}, -2.5f),
    axisAngle({0, 0, 1}, 3.1f),
    axisAngle({1, 2, -3}, 0.4f),
    axisAngle({-0.5f, 0.1f, 0.9f}, 2.9f),
    axisAngle({1, 1, 1}, 3.14159f),
};

}  // namespace

// A node's rotation turns its parent's directions into its own, so its pose turns by the inverse.
TEST(Matrix4f, FromQuaternionIsThePoseOfARotatedNode) {
    const Vector3f vectors[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, -3, 0.5f}};
    for (const Quaternion& q : kRotations) {
        Matrix4f m;
        // The translation set first must be cleared by fromQuaternion, leaving zero translation
        // and m[15] at 1, so the call rewrites the whole matrix.
        m.setTranslation({9, 9, 9});
        m.fromQuaternion(q);
        Matrix4f f;
        // The Float4 overload takes the same x, y, z, w order and must give the same matrix.
        f.fromQuaternion(vok::base::Float4(q.x, q.y, q.z, q.w));
        EXPECT_TRUE(near(m, f));
        EXPECT_TRUE(near(m.translation(), Vector3f()));
        EXPECT_EQ(m.m[15], 1.0f);
        for (const Vector3f& v : vectors) {
            EXPECT_TRUE(near(m.transformVector(v), q.inverted().rotateVector(v)));
            // With zero translation, transforming a point must match transforming a vector.
            EXPECT_TRUE(near(m.transformPoint(v), q.inverted().rotateVector(v)));
        }
        // toQuaternion may return -q, so the check accepts either sign.
        EXPECT_TRUE(sameRotation(m.toQuaternion(), q));
    }
}

// rot * move applies rot, then move. Trace: (0,0,1) turns to (1,0,0), then moves to (11,0,0). move
// * rot: (0,0,1) moves to (10,0,1), then turns to (1,0,-10).
TEST(Matrix4f, ProductAppliesLeftFirst) {
    Matrix4f rot;
    rot.fromQuaternion(axisAngle({0, 1, 0}, -kPi / 2));  // turns +z to +x
    Matrix4f move;
    move.setTranslation({10, 0, 0});
    const Vector3f p(0, 0, 1);
    EXPECT_TRUE(near((rot * move).transformPoint(p), Vector3f(11, 0, 0)));
    EXPECT_TRUE(near((move * rot).transformPoint(p), Vector3f(1, 0, -10)));
    EXPECT_TRUE(near((rot * move).transformPoint(p), move.transformPoint(rot.transformPoint(p))));
    EXPECT_TRUE(near(rot * Matrix4f(), rot));
}

TEST(Matrix4f, InverseOfGeneralMatrix) {
    // A general matrix whose last row is not (0,0,0,1), so the inverse cannot take an affine
    // shortcut.
    const float values[16] = {2, 0.5f, 0, 0.1f, -1, 3, 0.2f, 0, 0.3f, 0, 1.5f, -0.4f, 5, -7, 2, 1};
    const Matrix4f a(values);
    EXPECT_TRUE(near(a * a.inverted(), Matrix4f()));
    EXPECT_TRUE(near(a.inverted() * a, Matrix4f()));
    // The double inverse collects rounding from both inversions, hence the 1e-3 tolerance.
    EXPECT_TRUE(near(a.inverted().inverted(), a, 1e-3f));

    Matrix4f pose;
    pose.fromQuaternion(kRotations[4]);
    pose.setTranslation({1, 2, 3});
    const Vector3f p(-4, 0.5f, 8);
    EXPECT_TRUE(near(pose.inverted().transformPoint(pose.transformPoint(p)), p, 1e-4f));

    // The second row is twice the first, so the determinant is zero. inverted() returns identity
    // here, as it does for the all-zero matrix.
    const float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 3, 0, 1, 0};
    EXPECT_TRUE(near(Matrix4f(singular).inverted(), Matrix4f()));
    const float zero[16] = {};
    EXPECT_TRUE(near(Matrix4f(zero).inverted(), Matrix4f()));
}

TEST(Matrix4f, CloneAndNullInput) {
    const float values[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Matrix4f m;
    // Copies the array in storage order: m[5] is the sixth value, and elements 12 to 14 hold the
    // translation.
    m.clone(values);
    EXPECT_EQ(m[5], 6.0f);
    EXPECT_TRUE(near(m.translation(), Vector3f(13, 14, 15)));
    Matrix4f c;
    c.clone(m);
    EXPECT_TRUE(near(c, m));
    // A null array resets the matrix to identity instead of copying.
    c.clone(static_cast<const float*>(nullptr));
    EXPECT_TRUE(near(c, Matrix4f()));
}

// t.matrix() turns a point by the inverse rotation, then adds the position.
TEST(Transform, MatrixRoundTripDropsScale) {
    Transform t;
    t.position({1, -2, 3});
    t.rotation(kRotations[5]);
    Matrix4f m = t.matrix();
    EXPECT_TRUE(near(m.transformPoint({1, 0, 0}),
                     kRotations[5].inverted().rotateVector({1, 0, 0}) + Vector3f(1, -2, 3)));

    // Scales elements 0 to 11, leaving the translation in 12 to 14. fromMatrix must still recover
    // the same position and unit rotation.
    for (int i = 0; i < 12; ++i) m.m[i] *= 2.5f;  // scale the rotation rows
    Transform back;
    back.fromMatrix(m);
    EXPECT_TRUE(near(back.position(), Vector3f(1, -2, 3)));
    EXPECT_TRUE(sameRotation(back.rotation(), kRotations[5]));

    // With the first row all zero no rotation can be read, and fromMatrix falls back to identity.
    // The position is still taken from elements 12 to 14.
    const float degenerate[16] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
    back.fromMatrix(Matrix4f(degenerate));
    EXPECT_TRUE(near(back.rotation(), Quaternion()));
    EXPECT_TRUE(near(back.position(), Vector3f(4, 5, 6)));
}

// Normal (0,1,0) with distance 2 gives y - 2: 3 - 2 = 1 and -1 - 2 = -3.
TEST(Plane, SignedDistance) {
    const vok::math::Plane p({0, 1, 0}, 2);
    EXPECT_FLOAT_EQ(p.distanceFromPlane({5, 3, -1}), 1.0f);
    EXPECT_FLOAT_EQ(p.distanceFromPlane({0, -1, 0}), -3.0f);
}
