/*
 * A plain pair of floats, zero by default, with no arithmetic.
 */
#pragma once

namespace vok::math {

struct Vector2f {
    float x = 0, y = 0;
    Vector2f() = default;
    Vector2f(float x_, float y_) : x(x_), y(y_) {}
};

}  // namespace vok::math
