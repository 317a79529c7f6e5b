// Unit quaternions (x, y, z, w; w is the scalar part), Hamilton product.
//
// The engine's one rotation convention: rotateVector(v) is q v q*, and a positive angle turns
// by the right-hand rule about its axis. The rotation of a scene node, the camera's included,
// turns its parent's directions into its own: a node's local axis a lies along
// inverted().rotateVector(a) in its parent, so the camera (view space x right, y up, z forward)
// looks along inverted().rotateVector(0, 0, 1), and so does the +z axis of a mesh node with the
// same rotation.
#pragma once

#include "vok/math/Vector3f.h"

namespace vok::math {

struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;

    Quaternion() = default;
    Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    // Rotation by ax about x, then ay about y, then az about z (radians), as q = qz * qy * qx.
    // With one non-zero angle it is the rotation about that axis.
    Quaternion& generateFromEulerAngles(float ax, float ay, float az);
    // axis need not be unit length; a zero axis gives the identity.
    Quaternion& generateFromRotAxisAndAngle(const Vector3f& axis, float angle);

    Quaternion inverted() const;  // the conjugate, normalised
    Vector3f rotateVector(const Vector3f& v) const;
    Quaternion operator*(const Quaternion& b) const;  // Hamilton product, this on the left
    float length() const;
    Quaternion& normalize();
};

}  // namespace vok::math
