// A dynamic point light: a scene node whose world position is the light's position.
#pragma once

#include "vok/scene/Node.h"
#include "vok/video/Color.h"

namespace vok::scene {

enum Lighttype { LIGHTTYPE_POINT = 0 };

class Light : public Node {
public:
    explicit Light(const vok::base::String& name) : Node(name) {}

    void lighttype(Lighttype t) { type_ = t; }
    Lighttype lighttype() const { return type_; }
    void color(const vok::video::Color& c) { color_ = c; }
    const vok::video::Color& color() const { return color_; }
    void specularColor(const vok::video::Color& c) { specular_ = c; }
    const vok::video::Color& specularColor() const { return specular_; }
    void specularExponent(float e) { exponent_ = e; }
    float specularExponent() const { return exponent_; }
    void range(float r) { range_ = r; }
    float range() const { return range_; }
    // Shadows are not drawn; the flag is kept for callers that ask.
    void castsShadows(bool on) { shadows_ = on; }
    bool castsShadows() const { return shadows_; }

private:
    Lighttype type_ = LIGHTTYPE_POINT;
    vok::video::Color color_{1, 1, 1, 1};
    vok::video::Color specular_{1, 1, 1, 1};
    float exponent_ = 16;
    float range_ = 300;
    bool shadows_ = false;
};

}  // namespace vok::scene
