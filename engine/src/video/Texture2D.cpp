#include "vok/video/Texture2D.h"

#include <cstdlib>

#include "vok/base/Log.h"

// The image decoder stays private to this file.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 8192
// Zeroed allocations: on some corrupt JPEGs the decoder reads Huffman tables that the file never
// defined, which would otherwise be stale heap contents.
#define STBI_MALLOC(size) std::calloc(1, (size))
#define STBI_REALLOC(p, size) std::realloc((p), (size))
#define STBI_FREE(p) std::free(p)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <climits>
#include <cstring>
#include <memory>

namespace vok::video {

namespace {

// Files above this size are not read into memory.
constexpr std::uint64_t kMaxImageFileBytes = 256u << 20;

bool sizeOk(unsigned w, unsigned h) {
    return w > 0 && h > 0 && w <= kMaxTextureDimension && h <= kMaxTextureDimension;
}

unsigned le16(const unsigned char* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }

// The TGA decoder pads a short file with zeros; this tells whether the file holds every byte that
// the decoder will read (header, id, palette and all pixels or RLE packets).
bool tgaComplete(const unsigned char* d, std::size_t size) {
    if (size < 18) return false;
    const bool indexed = d[1] != 0, rle = d[2] >= 8;
    const unsigned width = le16(d + 12), height = le16(d + 14), bpp = d[16];
    std::uint64_t pos = 18 + std::uint64_t(d[0]);
    if (indexed) pos += le16(d + 3) + std::uint64_t(le16(d + 5)) * ((d[7] + 7u) / 8u);
    const std::uint64_t pixelBytes = indexed ? bpp / 8u : (bpp + 7u) / 8u;
    const std::uint64_t pixels = std::uint64_t(width) * height;
    if (pixelBytes == 0) return false;
    if (!rle) return pos + pixels * pixelBytes <= size;
    for (std::uint64_t done = 0; done < pixels;) {
        if (pos >= size) return false;
        const unsigned cmd = d[pos++];
        const unsigned count = 1 + (cmd & 127u);
        pos += (cmd & 128u) ? pixelBytes : count * pixelBytes;
        if (pos > size) return false;
        done += count;
    }
    return true;
}

bool isPng(const unsigned char* d, std::size_t size) {
    return size >= 8 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G';
}
// Where a JPEG's first segment starts (after the start-of-image marker, which like every marker
// may follow any number of 0xff fill bytes, as the decoder accepts), or 0 for no JPEG.
std::size_t jpegStart(const unsigned char* d, std::size_t size) {
    std::size_t pos = 0;
    if (size < 2 || d[0] != 0xff) return 0;
    while (pos < size && d[pos] == 0xff) ++pos;
    return pos < size && d[pos] == 0xd8 ? pos + 1 : 0;
}

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Every chunk up to IEND lies inside the file. The decoder would otherwise grow its buffer to
// whatever length a chunk claims before finding the data missing.
bool pngChunksInside(const unsigned char* d, std::size_t size) {
    std::size_t pos = 8;
    while (pos + 12 <= size) {
        const std::uint32_t length = be32(d + pos);
        if (length > size - pos - 12) return false;
        const bool end = std::memcmp(d + pos + 4, "IEND", 4) == 0;
        pos += 12 + std::size_t(length);
        if (end) return true;
    }
    return false;
}

// Marker segments lie inside the file and every Huffman table holds at most 256 codes. The
// decoder does not check the code count and would write past its tables.
bool jpegSegmentsSound(const unsigned char* d, std::size_t size, std::size_t pos) {
    while (pos < size) {
        if (d[pos] != 0xff) return false;
        while (pos < size && d[pos] == 0xff) ++pos;  // fill bytes
        if (pos >= size) return true;
        const unsigned marker = d[pos++];
        if (marker == 0xd9) return true;                                   // end of image
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;  // no length
        if (pos + 2 > size) return false;
        const std::size_t length = std::size_t(d[pos]) << 8 | d[pos + 1];
        if (length < 2 || length > size - pos) return false;
        if (marker == 0xc4) {
            std::size_t at = pos + 2, end = pos + length;
            while (at < end) {
                if (end - at < 17) return false;
                std::size_t codes = 0;
                for (int i = 1; i <= 16; ++i) codes += d[at + i];
                if (codes > 256 || end - at - 17 < codes) return false;
                at += 17 + codes;
            }
        }
        pos += length;
        if (marker == 0xda) {
            // Entropy-coded data runs to the next marker other than a stuffed zero or a restart.
            while (pos + 1 < size && !(d[pos] == 0xff && d[pos + 1] != 0 && (d[pos + 1] < 0xd0 || d[pos + 1] > 0xd7)))
                ++pos;
            if (pos + 1 >= size) return true;  // cut short: the decoder sees that for itself
        }
    }
    return true;
}

// Decodes into rgba; on failure returns the reason.
const char* decode(const unsigned char* data, std::size_t size, std::vector<unsigned char>& rgba,
                   unsigned& width, unsigned& height) {
    width = height = 0;
    rgba.clear();
    if (!data || size == 0) return "empty file";
    if (size > static_cast<std::size_t>(INT_MAX)) return "file too large";
    int len = static_cast<int>(size);
    // The structure first, as even reading the header can run into the decoder's faults.
    const std::size_t jpeg = jpegStart(data, size);
    const bool png = isPng(data, size);
    if (png && !pngChunksInside(data, size)) return "truncated or corrupt PNG";
    if (jpeg && !jpegSegmentsSound(data, size, jpeg)) return "corrupt JPEG";
    int w = 0, h = 0, comp = 0;
    // The header alone first: a huge or empty image is refused before any pixel memory is taken.
    if (!stbi_info_from_memory(data, len, &w, &h, &comp)) return "not a JPEG, TGA or PNG image";
    if (w <= 0 || h <= 0 || !sizeOk(unsigned(w), unsigned(h))) return "bad image size";
    // Only the three formats are compiled in, so anything else is a TGA.
    if (!png && !jpeg && !tgaComplete(data, size)) return "truncated TGA";
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, len, &w, &h, &comp, 4),
                                                     stbi_image_free);
    if (!pixels) {
        const char* why = stbi_failure_reason();
        return why ? why : "corrupt image";
    }
    if (w <= 0 || h <= 0 || !sizeOk(unsigned(w), unsigned(h))) return "bad image size";
    width = unsigned(w);
    height = unsigned(h);
    rgba.assign(pixels.get(), pixels.get() + std::size_t(width) * height * 4);
    return nullptr;
}

}  // namespace

Texture2D::Texture2D(Videodevice& device, const base::String& name, const TextureDesc& desc, TextureId id)
    : device_(device), name_(name), desc_(desc), id_(id) {}

Texture2D::~Texture2D() {
    if (id_) device_.destroyTexture(id_);
}

Texture2D* Texture2D::create(Videodevice& device, const base::String& name, const TextureDesc& desc,
                             const void* pixels) {
    if (!sizeOk(desc.width, desc.height)) {
        base::log("Texture2D::create", base::LOG_WARNING)
            << name << ": bad size " << desc.width << "x" << desc.height << "\n";
        return nullptr;
    }
    TextureId id = device.createTexture(desc, pixels);
    if (!id) {
        base::log("Texture2D::create", base::LOG_WARNING) << name << ": the device made no texture\n";
        return nullptr;
    }
    return new Texture2D(device, name, desc, id);
}

void Texture2D::update(unsigned x, unsigned y, unsigned w, unsigned h, const void* pixels) {
    if (!pixels || x > desc_.width || y > desc_.height || w > desc_.width - x || h > desc_.height - y) return;
    if (w == 0 || h == 0) return;
    device_.updateTexture(id_, x, y, w, h, pixels);
}

bool decodeImageRGBA(const unsigned char* data, std::size_t size, std::vector<unsigned char>& rgba,
                     unsigned& width, unsigned& height) {
    return decode(data, size, rgba, width, height) == nullptr;
}

Texture2D* load2DTex(Videodevice& device, const base::String& name, base::LocalStreamable& file,
                     Pixelformat format, int, int, int mipmaps, bool clamp) {
    const char* tag = "load2DTex";
    if (!file.streamIsOk()) {
        base::log(tag, base::LOG_WARNING) << name << ": file could not be opened\n";
        return nullptr;
    }
    if (format != PIXELFORMAT_DEFAULT && format != PIXELFORMAT_ALPHA)
        base::log(tag, base::LOG_WARNING) << name << ": unknown pixel format " << int(format) << ", using RGBA\n";

    std::uint64_t total = file.size(), pos = file.tell();
    if (pos > total || total - pos > kMaxImageFileBytes) {
        base::log(tag, base::LOG_WARNING) << name << ": file too large\n";
        return nullptr;
    }
    std::vector<unsigned char> bytes = file.readAll();
    std::vector<unsigned char> rgba;
    unsigned w = 0, h = 0;
    if (const char* why = decode(bytes.data(), bytes.size(), rgba, w, h)) {
        base::log(tag, base::LOG_WARNING) << name << ": cannot decode image (" << why << ")\n";
        return nullptr;
    }
    TextureDesc desc;
    desc.width = w;
    desc.height = h;
    desc.format = TextureFormat::RGBA8;
    desc.mipmaps = mipmaps != 0;
    desc.repeat = !clamp;
    return Texture2D::create(device, name, desc, rgba.data());
}

}  // namespace vok::video
