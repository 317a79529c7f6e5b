/*
 * Four floats, zero by default, that can also be read and written by index, where 0 to 3 stand for
 * x, y, z and w.
 */
#pragma once

namespace vok::base {

struct Float4 {
    float x = 0, y = 0, z = 0, w = 0;
    Float4() = default;
    Float4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }
};

}  // namespace vok::base
