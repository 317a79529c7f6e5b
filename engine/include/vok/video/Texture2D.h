// 2D textures on the video device, and the loader for JPEG, TGA and PNG files.
#pragma once

#include <cstddef>
#include <vector>

#include "vok/base/RefCounted.h"
#include "vok/base/Streamable.h"
#include "vok/base/String.h"
#include "vok/video/Videodevice.h"

namespace vok::video {

// Pixel formats of loaded textures. Both give RGBA8 with the file's alpha (opaque where the
// file has none); PIXELFORMAT_ALPHA names the use for additive, alpha-keyed sprites.
enum Pixelformat : int { PIXELFORMAT_DEFAULT = 0, PIXELFORMAT_ALPHA = 8 };

// Largest width or height that the loader accepts.
constexpr unsigned kMaxTextureDimension = 8192;

// A texture owned by this object: the device texture is destroyed with it, so the device
// must outlive it. Reference counted (starts at 1); delete or release() frees it.
class Texture2D : public base::BaseRefCounted, public base::BaseMemObj {
public:
    // A texture from pixels (width * height * 4 bytes for RGBA8, one byte per pixel for R8),
    // or null when the size is zero or above kMaxTextureDimension or the device fails.
    static Texture2D* create(Videodevice& device, const base::String& name, const TextureDesc& desc,
                             const void* pixels);
    ~Texture2D() override;

    unsigned width() const { return desc_.width; }
    unsigned height() const { return desc_.height; }
    TextureId id() const { return id_; }
    TextureFormat format() const { return desc_.format; }
    const base::String& name() const { return name_; }
    Videodevice& device() const { return device_; }

    // Replaces a region of the texture (same pixel layout as create).
    void update(unsigned x, unsigned y, unsigned w, unsigned h, const void* pixels);

private:
    Texture2D(Videodevice& device, const base::String& name, const TextureDesc& desc, TextureId id);

    Videodevice& device_;
    base::String name_;
    TextureDesc desc_;
    TextureId id_;
};

// Decodes a JPEG, TGA (plain or RLE) or PNG image in memory into RGBA rows from the top.
// False for data that is not such an image, and for zero or too large sizes.
bool decodeImageRGBA(const unsigned char* data, std::size_t size, std::vector<unsigned char>& rgba,
                     unsigned& width, unsigned& height);

// Loads a texture from the rest of an open file. mipmaps != 0 asks for a mipmapped texture,
// clamp for clamping to the edge instead of repeating; the two reserved values are unused.
// Null when the file is not ok, cannot be decoded or has a zero or too large size; the reason
// goes to the log. The caller owns the result.
Texture2D* load2DTex(Videodevice& device, const base::String& name, base::LocalStreamable& file,
                     Pixelformat format = PIXELFORMAT_DEFAULT, int reserved1 = 0, int reserved2 = 0,
                     int mipmaps = 1, bool clamp = false);

}  // namespace vok::video
