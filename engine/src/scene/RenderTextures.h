// The renderer's textures by image name, loaded once from the search path.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "vok/scene/Q3Shaderlist.h"
#include "vok/video/Texture2D.h"
#include "vok/video/Videodevice.h"

namespace vok::scene {

struct RenderTexture {
    vok::video::TextureId id = 0;
    bool hasAlpha = false;  // some texel is not opaque
    bool found = false;     // false: the default checker stands in
};

class RenderTextureCache {
public:
    explicit RenderTextureCache(vok::video::Videodevice& device) : device_(device) {}
    ~RenderTextureCache();
    RenderTextureCache(const RenderTextureCache&) = delete;
    RenderTextureCache& operator=(const RenderTextureCache&) = delete;

    // The image of a shader: the script's texture when it names one, else the shader's own
    // name; each tried as written and then as ".jpg", ".tga" and ".png". A missing image
    // gives the grey checker (logged once per shader).
    const RenderTexture& forShader(const std::string& shaderName, const Q3Shaderlist& shaders);

    // One image name (extension optional), or the checker.
    const RenderTexture& image(const std::string& name);

    const RenderTexture& checker();
    std::size_t size() const { return images_.size(); }

private:
    bool load(const std::string& name, RenderTexture& out);

    vok::video::Videodevice& device_;
    std::unordered_map<std::string, RenderTexture> images_;   // by lower-case name
    std::unordered_map<std::string, RenderTexture> shaders_;  // by shader key
    std::vector<vok::video::Texture2D*> owned_;
    RenderTexture checker_;
};

}  // namespace vok::scene
