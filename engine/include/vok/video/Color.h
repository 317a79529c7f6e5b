// A colour with red, green, blue and alpha as floats from 0 to 1.
#pragma once

#include "vok/base/Float4.h"

namespace vok::video {

class Color {
public:
    Color() = default;
    Color(float r, float g, float b, float a = 1.0f) : r_(r), g_(g), b_(b), a_(a) {}

    float r() const { return r_; }
    float g() const { return g_; }
    float b() const { return b_; }
    float a() const { return a_; }
    void r(float v) { r_ = v; }
    void g(float v) { g_ = v; }
    void b(float v) { b_ = v; }
    void a(float v) { a_ = v; }

    vok::base::Float4 toFloat4() const { return {r_, g_, b_, a_}; }

private:
    float r_ = 1.0f, g_ = 1.0f, b_ = 1.0f, a_ = 1.0f;
};

}  // namespace vok::video
