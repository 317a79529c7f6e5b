/*
 * Caches device textures twice over: images by lowercased name, and shaders by their shader-list
 * key, each shader naming the images it uses. A caller gets a shader's texture through forShader,
 * which records the key in the caller's Holder and counts one holder, and later hands that Holder
 * to release. Each image counts the shaders that use it. trim then erases shaders with no holders
 * and images with no shaders, releasing the textures it loaded. Any name with no readable image is
 * drawn with one generated checker texture.
 */
#include "RenderTextures.h"

#include <cctype>

#include "vok/base/Localfile.h"
#include "vok/base/Log.h"

namespace vok::scene {

using vok::video::TextureDesc;
using vok::video::Texture2D;

namespace {

std::string lower(std::string s) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The name without a file extension (a dot after the last '/').
std::string stem(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    const std::size_t slash = name.find_last_of('/');
    // A dot inside a directory name is not an extension: "maps/a.b/wall" comes back whole,
    // "maps/wall.tga" as "maps/wall".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
    return name.substr(0, dot);
}

}  // namespace

RenderTextureCache::~RenderTextureCache() {
    for (auto& [key, image] : images_)
        if (image.owned) image.owned->release();
    if (checkerTexture_) checkerTexture_->release();
}

const RenderTexture& RenderTextureCache::checker() {
    if (checker_.found) return checker_;
    // The checker is 64x64 pixels in 8-pixel squares. At x=8, y=0, (1+0)&1 is 1, so that square is
    // 160 grey and its neighbours are 96.
    constexpr unsigned kSize = 64, kSquare = 8;
    std::vector<unsigned char> pixels(kSize * kSize * 4);
    for (unsigned y = 0; y < kSize; ++y)
        for (unsigned x = 0; x < kSize; ++x) {
            const unsigned char v = ((x / kSquare + y / kSquare) & 1) ? 160 : 96;
            unsigned char* p = &pixels[(y * kSize + x) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    TextureDesc desc;
    desc.width = desc.height = kSize;
    checkerTexture_ = Texture2D::create(device_, "*checker", desc, pixels.data());
    if (checkerTexture_) checker_.id = checkerTexture_->id();
    checker_.found = true;  // made (or failed) once
    return checker_;
}

// out is written only once a texture exists, so it is left untouched when the open, decode or
// create fails.
bool RenderTextureCache::load(const std::string& name, Image& out) {
    vok::base::Localfile file;
    if (!file.open(name, "rb")) return false;
    std::vector<unsigned char> data = file.readAll();
    std::vector<unsigned char> rgba;
    unsigned w = 0, h = 0;
    if (!vok::video::decodeImageRGBA(data.data(), data.size(), rgba, w, h)) {
        vok::base::log("DOT3Renderer", vok::base::LOG_WARNING) << name << " is not a readable image\n";
        return false;
    }
    TextureDesc desc;
    desc.width = w;
    desc.height = h;
    Texture2D* t = Texture2D::create(device_, name, desc, rgba.data());
    if (!t) return false;
    out.owned = t;
    out.texture.id = t->id();
    out.texture.found = true;
    out.texture.hasAlpha = false;
    // The scan checks every fourth byte, the alpha channel. One value below 255 marks the texture
    // as having alpha.
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 255) {
            out.texture.hasAlpha = true;
            break;
        }
    return true;
}

// Lookups ignore case, but files are opened with the requested spelling. "wall" tries wall.jpg,
// wall.tga, then wall.png. "wall.tga" tries wall.tga first, then the same three.
const RenderTexture& RenderTextureCache::image(const std::string& requested, std::string& key) {
    key = lower(requested);
    auto it = images_.find(key);
    if (it != images_.end()) return it->second.texture;
    Image img;
    const std::string base = stem(requested);
    const std::string candidates[] = {requested, base + ".jpg", base + ".tga", base + ".png"};
    bool ok = false;
    for (int i = base == requested ? 1 : 0; i < 4 && !ok; ++i) ok = load(candidates[i], img);
    // A name with no readable image is still cached, holding the checker's id, so later requests
    // do not search the disk again.
    if (!ok) {
        img = Image();
        img.texture.id = checker().id;
    }
    return images_.emplace(key, img).first->second.texture;
}

const RenderTexture& RenderTextureCache::forShader(const std::string& shaderName, const Q3Shaderlist& shaders,
                                                   Holder& holder) {
    const std::string key = Q3Shaderlist::key(shaderName);
    // Every call counts one more holder, repeats included, so the same Holder must go to release
    // to balance them.
    holder.push_back(key);
    auto it = shaders_.find(key);
    if (it != shaders_.end()) {
        ++it->second.holders;
        return it->second.texture;
    }
    Shader shader;
    shader.holders = 1;
    std::string imageKey;
    const Q3ShaderInfo* info = shaders.find(shaderName);
    // "$lightmap", "$whiteimage" and the like name no file.
    if (info && !info->texture.empty() && info->texture.cstr()[0] != '$') {
        shader.texture = image(info->texture.STLstring(), imageKey);
        shader.images.push_back(imageKey);
    }
    // If the shader's own image cannot be found, the shader name is tried, so images may list two
    // keys, each counted.
    if (!shader.texture.found) {
        shader.texture = image(shaderName, imageKey);
        shader.images.push_back(imageKey);
    }
    for (const std::string& name : shader.images) ++images_[name].shaders;
    if (!shader.texture.found)
        vok::base::log("DOT3Renderer", vok::base::LOG_WARNING)
            << "no image for shader " << shaderName << ", drawn with the default texture\n";
    return shaders_.emplace(key, std::move(shader)).first->second.texture;
}

// release only drops counts, and the guard keeps them from going below zero. Nothing is freed
// until trim.
void RenderTextureCache::release(Holder& holder) {
    for (const std::string& key : holder) {
        auto it = shaders_.find(key);
        if (it != shaders_.end() && it->second.holders > 0) --it->second.holders;
    }
    holder.clear();
}

void RenderTextureCache::trim() {
    // Shaders go first, so their images' counts drop before the image pass decides what to free.
    for (auto it = shaders_.begin(); it != shaders_.end();) {
        if (it->second.holders > 0) {
            ++it;
            continue;
        }
        for (const std::string& name : it->second.images) {
            auto image = images_.find(name);
            if (image != images_.end() && image->second.shaders > 0) --image->second.shaders;
        }
        it = shaders_.erase(it);
    }
    for (auto it = images_.begin(); it != images_.end();) {
        if (it->second.shaders > 0) {
            ++it;
            continue;
        }
        if (it->second.owned) it->second.owned->release();
        it = images_.erase(it);
    }
}

}  // namespace vok::scene
