// Fuzzes the texture loader with arbitrary file contents.
#include <cstddef>
#include <cstdint>

#include "RecordingVideodevice.h"
#include "vok/base/Streamable.h"
#include "vok/video/Texture2D.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RecordingVideodevice device;
    vok::base::MemStreamable file(data, size);
    vok::video::Texture2D* tex = vok::video::load2DTex(device, "fuzz", file);
    if (tex) {
        // A texture always has a sane size and a device texture behind it.
        if (tex->width() == 0 || tex->height() == 0 || tex->width() > vok::video::kMaxTextureDimension ||
            tex->height() > vok::video::kMaxTextureDimension || !device.textures.count(tex->id()))
            __builtin_trap();
        delete tex;
    }
    return 0;
}
