// Angle triples (hundredths of a radian: pitch, yaw, roll) to axes and quaternions.
#pragma once

#include "vok/math/Quaternion.h"
#include "vok/math/Vector3f.h"

// Map space (x, y, z) to world space (-x, z, -y), in place; returns v.
vok::math::Vector3f& Q3ToWorld(vok::math::Vector3f& v);
// result = a * b (Hamilton product); result may be a or b.
vok::math::Quaternion& QuaternionMultiply(vok::math::Quaternion& result, const vok::math::Quaternion& a,
                                          const vok::math::Quaternion& b);
void AnglesToAxes(const vok::math::Vector3f& angles, vok::math::Vector3f& first,
                  vok::math::Vector3f& second, vok::math::Vector3f& third);
void AnglesToQuaternion(const vok::math::Vector3f& angles, vok::math::Quaternion& result);
