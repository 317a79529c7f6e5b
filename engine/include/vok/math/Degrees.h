// Degrees against radians, as single-precision constants.
#pragma once

namespace vok::math {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kRadiansPerDegree = kPi / 180;  // 0.017453292f
constexpr float kDegreesPerRadian = 180 / kPi;  // 57.295776f

}  // namespace vok::math
