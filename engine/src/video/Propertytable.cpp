/*
 * Keeps named material properties, where each name holds either a texture pointer or a colour,
 * never both. Adding one kind erases the other kind under the same name, so a later lookup sees
 * only the newest kind. Lookups report a missing name as a null texture or a false result, and
 * has() answers for either kind.
 */
#include "vok/video/Propertytable.h"

namespace vok::video {

Propertytable::~Propertytable() = default;

// The pointer is stored as given, null included, so has() can be true while texture() returns
// null.
void Propertytable::add2DTexture(const base::String& name, Texture2D* texture) {
    colors_.erase(name);
    textures_[name] = texture;
}

// The RGB forms store alpha 1 through addColorRGBA, which also drops any texture of that name.
void Propertytable::addColorRGB(const base::String& name, float r, float g, float b) {
    addColorRGBA(name, r, g, b, 1.0f);
}

void Propertytable::addColorRGB(const base::String& name, const Color& c) { addColorRGBA(name, c.r(), c.g(), c.b(), 1.0f); }

void Propertytable::addColorRGBA(const base::String& name, float r, float g, float b, float a) {
    textures_.erase(name);
    colors_[name] = Color(r, g, b, a);
}

void Propertytable::addColorRGBA(const base::String& name, const Color& c) { addColorRGBA(name, c.r(), c.g(), c.b(), c.a()); }

void Propertytable::remove(const base::String& name) {
    textures_.erase(name);
    colors_.erase(name);
}

void Propertytable::clear() {
    textures_.clear();
    colors_.clear();
}

Texture2D* Propertytable::texture(const base::String& name) const {
    auto it = textures_.find(name);
    return it == textures_.end() ? nullptr : it->second;
}

bool Propertytable::color(const base::String& name, Color& out) const {
    auto it = colors_.find(name);
    if (it == colors_.end()) return false;
    out = it->second;
    return true;
}

bool Propertytable::has(const base::String& name) const { return textures_.count(name) || colors_.count(name); }

}  // namespace vok::video
