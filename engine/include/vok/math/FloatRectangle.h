#pragma once

namespace vok::math {

// x, y, width, height.
struct FloatRectangle {
    float x = 0, y = 0, width = 0, height = 0;
    FloatRectangle() = default;
    FloatRectangle(float x_, float y_, float w_, float h_) : x(x_), y(y_), width(w_), height(h_) {}
};

}  // namespace vok::math
