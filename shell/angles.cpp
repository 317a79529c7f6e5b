/*
 * Converts angle triples in hundredths of a radian into rotated unit axes or a quaternion. Each
 * converter scales the triple, multiplies three single-axis rotations from rotation, and inverts
 * the product.
 */
#include "shell/angles.h"

using vok::math::Quaternion;
using vok::math::Vector3f;

namespace {

Quaternion rotation(float ax, float ay, float az) {
    Quaternion q;
    q.generateFromEulerAngles(ax, ay, az);
    return q;
}

}  // namespace

Vector3f& Q3ToWorld(Vector3f& v) {
    // Copied first because each output slot reads a different input, so (1, 2, 3) becomes (-1, 3,
    // -2).
    const float x = v.x, y = v.y, z = v.z;
    v.x = -x;
    v.y = z;
    v.z = -y;
    return v;
}

Quaternion& QuaternionMultiply(Quaternion& result, const Quaternion& a, const Quaternion& b) {
    result = a * b;  // formed in full before result is written, so result may be a or b
    return result;
}

void AnglesToAxes(const Vector3f& angles, Vector3f& first, Vector3f& second, Vector3f& third) {
    // Example: angles.x of 157 gives a pitch of 1.57 radians.
    const float pitch = 0.01f * angles.x, yaw = 0.01f * angles.y, roll = 0.01f * angles.z;
    Quaternion q;
    QuaternionMultiply(q, rotation(pitch, 0, 0), rotation(0, yaw, 0));
    QuaternionMultiply(q, q, rotation(0, 0, roll));
    const Quaternion p = q.inverted();
    first = p.rotateVector(Vector3f(0, 0, 1));
    second = p.rotateVector(Vector3f(1, 0, 0));
    third = p.rotateVector(Vector3f(0, 1, 0));
}

void AnglesToQuaternion(const Vector3f& angles, Quaternion& result) {
    const float pitch = 0.01f * angles.x, yaw = 0.01f * angles.y, roll = 0.01f * angles.z;
    Quaternion q;
    // Unlike AnglesToAxes, roll goes in the first slot, negated yaw in the second and pitch in the
    // third.
    QuaternionMultiply(q, rotation(roll, 0, 0), rotation(0, -yaw, 0));
    QuaternionMultiply(q, q, rotation(0, 0, pitch));
    result = q.inverted();
}
