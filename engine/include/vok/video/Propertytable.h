// A material: named textures and colours that a mesh node draws a sub-mesh with. The renderer
// reads "diffuseTexture", "diffuseColor" and "ambientColor".
#pragma once

#include <map>

#include "vok/base/RefCounted.h"
#include "vok/base/String.h"
#include "vok/video/Color.h"

namespace vok::video {

class Texture2D;

// Reference counted (starts at 1). Textures are not owned: whoever loaded one keeps it alive
// while a table names it. Adding a name again replaces its value.
class Propertytable : public base::BaseRefCounted, public base::BaseMemObj {
public:
    Propertytable() = default;
    ~Propertytable() override;

    void add2DTexture(const base::String& name, Texture2D* texture);
    void addColorRGB(const base::String& name, float r, float g, float b);
    void addColorRGB(const base::String& name, const Color& color);  // alpha becomes 1
    void addColorRGBA(const base::String& name, float r, float g, float b, float a);
    void addColorRGBA(const base::String& name, const Color& color);
    void remove(const base::String& name);
    void clear();

    // Null when the name is not a texture of the table.
    Texture2D* texture(const base::String& name) const;
    // False (and out unchanged) when the name is not a colour of the table.
    bool color(const base::String& name, Color& out) const;
    bool has(const base::String& name) const;

private:
    std::map<std::string, Texture2D*> textures_;
    std::map<std::string, Color> colors_;
};

}  // namespace vok::video
