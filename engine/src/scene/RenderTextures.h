// The renderer's textures by image name, loaded from the search path and shared by the maps
// that use them.
//
// Each map's render data holds the shaders it resolved (a holder); a texture lives while a held
// shader names it, and after that until the next trim(). The renderer trims after it builds a
// map, so a map that follows keeps what it shares with the one before (the map cycle, a reload)
// and the cache holds no more than the loaded maps use plus, between a map's unload and the next
// build, what the unloaded one used.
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
    // The shader keys that one user resolved, once per forShader call.
    using Holder = std::vector<std::string>;

    explicit RenderTextureCache(vok::video::Videodevice& device) : device_(device) {}
    ~RenderTextureCache();
    RenderTextureCache(const RenderTextureCache&) = delete;
    RenderTextureCache& operator=(const RenderTextureCache&) = delete;

    // The image of a shader: the script's texture when it names one, else the shader's own
    // name; each tried as written and then as ".jpg", ".tga" and ".png". A missing image
    // gives the grey checker (logged once while the shader stays cached). The holder keeps
    // the shader and its image until it is released.
    const RenderTexture& forShader(const std::string& shaderName, const Q3Shaderlist& shaders, Holder& holder);
    // Gives up everything the holder took and empties it; the textures stay until trim().
    void release(Holder& holder);
    // Deletes the shaders that no holder keeps and the textures that no kept shader names.
    void trim();

    const RenderTexture& checker();
    // Images cached now, found or not.
    std::size_t size() const { return images_.size(); }

private:
    struct Image {
        RenderTexture texture;
        vok::video::Texture2D* owned = nullptr;  // null for the checker's stand-ins
        unsigned shaders = 0;                    // cached shaders that resolved to it
    };
    struct Shader {
        RenderTexture texture;
        std::vector<std::string> images;  // image keys it looked up
        unsigned holders = 0;
    };

    // One image name (extension optional), or the checker; the key it is cached under.
    const RenderTexture& image(const std::string& name, std::string& key);
    bool load(const std::string& name, Image& out);

    vok::video::Videodevice& device_;
    std::unordered_map<std::string, Image> images_;    // by lower-case name
    std::unordered_map<std::string, Shader> shaders_;  // by shader key
    vok::video::Texture2D* checkerTexture_ = nullptr;
    RenderTexture checker_;
};

}  // namespace vok::scene
