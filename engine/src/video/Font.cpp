#include "vok/video/Font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_RECT_PACK_IMPLEMENTATION
#define STBRP_STATIC
#include <stb_rect_pack.h>
#pragma GCC diagnostic pop

#include <ft2build.h>
#include FT_FREETYPE_H

#include "vok/base/Cp1252.h"
#include "vok/base/Log.h"
#include "vok/video/Texture2D.h"

namespace vok::video {

namespace {

constexpr std::size_t kMaxFontFileBytes = 64u << 20;
constexpr unsigned kMaxPointSize = 256;
constexpr unsigned kPadding = 1;

// The character of a text byte that gets a glyph; 0 for control characters and unassigned bytes.
unsigned glyphCharacter(unsigned char c) {
    if (c < 0x20 || c == 0x7f) return 0;
    return vok::base::cp1252ToUnicode(c);
}

struct Fontsystem {
    FT_Library library = nullptr;
    ~Fontsystem() {
        if (library) FT_Done_FreeType(library);
    }
};

Fontsystem& fontsystem() {
    static Fontsystem fs;
    return fs;
}

// One rasterised glyph: its metrics, 8-bit coverage rows and its place in the atlas.
struct Bitmap {
    unsigned char code = 0;
    float advance = 0, left = 0, top = 0;
    unsigned width = 0, height = 0;
    std::vector<unsigned char> pixels;
    unsigned x = 0, y = 0;
    bool placed = false;
    bool empty() const { return width == 0 || height == 0; }
};

struct AtlasSize {
    unsigned width, height;
};

unsigned nextPowerOfTwo(unsigned v) {
    unsigned p = 1;
    while (p < v) p <<= 1;
    return p;
}

bool readFontFile(base::Streamable& file, std::vector<unsigned char>& data) {
    if (file.streamIsOk() && base::readStream(file, kMaxFontFileBytes, data) && !data.empty()) return true;
    base::log("Font::load", base::LOG_WARNING) << "font file missing, empty or too large\n";
    return false;
}

// The face at the size, or null with a log line. data must outlive the face.
FT_Face openFace(FT_Library library, const std::vector<unsigned char>& data, unsigned size, unsigned dpiX,
                 unsigned dpiY) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), 0, &face) != 0) {
        base::log("Font::load", base::LOG_WARNING) << "not a font file\n";
        return nullptr;
    }
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(size) * 64, dpiX, dpiY) != 0) {
        base::log("Font::load", base::LOG_WARNING) << "font size " << size << " not available\n";
        FT_Done_Face(face);
        return nullptr;
    }
    return face;
}

// Copies FreeType's gray or mono rows top row first; an unusable or huge bitmap stays empty.
void copyCoverage(const FT_Bitmap& bm, Bitmap& b) {
    const bool gray = bm.pixel_mode == FT_PIXEL_MODE_GRAY, mono = bm.pixel_mode == FT_PIXEL_MODE_MONO;
    const unsigned stride = static_cast<unsigned>(bm.pitch < 0 ? -bm.pitch : bm.pitch);
    const bool usable = (gray && stride >= bm.width) || (mono && stride >= (bm.width + 7) / 8);
    b.width = usable && bm.buffer ? bm.width : 0;
    b.height = usable && bm.buffer ? bm.rows : 0;
    if (b.width > 1024 || b.height > 1024) b.width = b.height = 0;
    b.pixels.resize(std::size_t(b.width) * b.height);
    for (unsigned y = 0; y < b.height; ++y) {
        // A negative pitch stores the bottom row first.
        unsigned srcRow = bm.pitch < 0 ? b.height - 1 - y : y;
        const unsigned char* row = bm.buffer + std::size_t(srcRow) * stride;
        for (unsigned x = 0; x < b.width; ++x)
            b.pixels[std::size_t(y) * b.width + x] = gray ? row[x] : ((row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0);
    }
}

// Every wanted Windows-1252 character that the face has, rendered.
std::vector<Bitmap> rasterise(FT_Face face, const char* characters) {
    bool wanted[256] = {};
    if (characters) {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(characters); *p; ++p) wanted[*p] = true;
    } else {
        std::fill(std::begin(wanted), std::end(wanted), true);
    }
    std::vector<Bitmap> bitmaps;
    for (unsigned c = 0; c < 256; ++c) {
        unsigned code = glyphCharacter(static_cast<unsigned char>(c));
        if (!wanted[c] || !code || FT_Get_Char_Index(face, code) == 0) continue;
        if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0) continue;
        FT_GlyphSlot slot = face->glyph;
        Bitmap b;
        b.code = static_cast<unsigned char>(c);
        b.advance = static_cast<float>(slot->advance.x) / 64.0f;
        b.left = static_cast<float>(slot->bitmap_left);
        b.top = static_cast<float>(slot->bitmap_top);
        copyCoverage(slot->bitmap, b);
        bitmaps.push_back(std::move(b));
    }
    return bitmaps;
}

// Places the glyphs kPadding apart and from the edges with stb_rect_pack; true when all fit.
bool packInto(std::vector<Bitmap>& bitmaps, unsigned width, unsigned height) {
    std::vector<stbrp_rect> rects;
    for (std::size_t i = 0; i < bitmaps.size(); ++i) {
        bitmaps[i].placed = false;
        if (bitmaps[i].empty()) continue;
        stbrp_rect r{};
        r.id = static_cast<int>(i);
        r.w = static_cast<stbrp_coord>(bitmaps[i].width + kPadding);
        r.h = static_cast<stbrp_coord>(bitmaps[i].height + kPadding);
        rects.push_back(r);
    }
    std::vector<stbrp_node> nodes(width);
    stbrp_context context;
    stbrp_init_target(&context, static_cast<int>(width - kPadding), static_cast<int>(height - kPadding), nodes.data(),
                      static_cast<int>(nodes.size()));
    const bool all = stbrp_pack_rects(&context, rects.data(), static_cast<int>(rects.size())) == 1;
    for (const stbrp_rect& r : rects) {
        Bitmap& b = bitmaps[r.id];
        b.placed = r.was_packed != 0;
        b.x = static_cast<unsigned>(r.x) + kPadding;
        b.y = static_cast<unsigned>(r.y) + kPadding;
    }
    return all;
}

// The smallest power-of-two width (from 64) whose square holds every glyph, and the
// power-of-two height they use; past 4096 the glyphs that do not fit are left out.
AtlasSize packAtlas(std::vector<Bitmap>& bitmaps) {
    unsigned width = 64;
    while (width < 4096 && !packInto(bitmaps, width, width)) width *= 2;
    if (width >= 4096) packInto(bitmaps, width, kMaxTextureDimension);
    unsigned used = kPadding;
    for (const Bitmap& b : bitmaps)
        if (b.placed) used = std::max(used, b.y + b.height + kPadding);
    return AtlasSize{width, std::min(nextPowerOfTwo(used), kMaxTextureDimension)};
}

std::vector<unsigned char> drawAtlas(const std::vector<Bitmap>& bitmaps, AtlasSize size) {
    std::vector<unsigned char> atlas(std::size_t(size.width) * size.height, 0);
    for (const Bitmap& b : bitmaps) {
        if (!b.placed) continue;
        for (unsigned y = 0; y < b.height; ++y)
            std::memcpy(&atlas[std::size_t(b.y + y) * size.width + b.x], &b.pixels[std::size_t(y) * b.width], b.width);
    }
    return atlas;
}

}  // namespace

bool Font::initFontsystem() {
    Fontsystem& fs = fontsystem();
    if (fs.library) return true;
    if (FT_Init_FreeType(&fs.library) != 0) {
        fs.library = nullptr;
        base::log("Font::initFontsystem", base::LOG_ERROR) << "FreeType could not be started\n";
        return false;
    }
    return true;
}

Font::Font(Draw2DCache& cache) : cache_(cache) {}

Font::~Font() { delete texture_; }

bool Font::load(base::Streamable& file, unsigned size, const char* characters, unsigned dpiX, unsigned dpiY) {
    delete texture_;
    texture_ = nullptr;
    for (Glyph& g : glyphs_) g = Glyph();
    ascender_ = descender_ = lineHeight_ = 0;

    if (!initFontsystem()) return false;
    if (size == 0 || size > kMaxPointSize) {
        base::log("Font::load", base::LOG_WARNING) << "bad font size " << size << "\n";
        return false;
    }
    std::vector<unsigned char> data;
    if (!readFontFile(file, data)) return false;
    FT_Face face = openFace(fontsystem().library, data, size, dpiX ? dpiX : 72, dpiY ? dpiY : 72);
    if (!face) return false;
    ascender_ = static_cast<float>(face->size->metrics.ascender) / 64.0f;
    descender_ = std::fabs(static_cast<float>(face->size->metrics.descender) / 64.0f);
    lineHeight_ = static_cast<float>(face->size->metrics.height) / 64.0f;
    std::vector<Bitmap> bitmaps = rasterise(face, characters);
    FT_Done_Face(face);
    if (std::all_of(bitmaps.begin(), bitmaps.end(), [](const Bitmap& b) { return b.empty(); })) {
        base::log("Font::load", base::LOG_WARNING) << "the font has no usable glyphs\n";
        return false;
    }

    const AtlasSize atlas = packAtlas(bitmaps);
    for (const Bitmap& b : bitmaps) {
        // A glyph without pixels (a space) only advances; one left out of a full atlas is absent.
        Glyph& g = glyphs_[b.code];
        g.present = b.empty() || b.placed;
        g.advance = b.advance;
        g.left = b.left;
        g.top = b.top;
        if (!b.placed) continue;
        g.width = static_cast<float>(b.width);
        g.height = static_cast<float>(b.height);
        g.uv = math::FloatRectangle(float(b.x) / atlas.width, float(b.y) / atlas.height, float(b.width) / atlas.width,
                                    float(b.height) / atlas.height);
    }
    TextureDesc desc;
    desc.width = atlas.width;
    desc.height = atlas.height;
    desc.format = TextureFormat::R8;
    desc.mipmaps = false;
    desc.repeat = false;
    texture_ = Texture2D::create(cache_.device(), "font", desc, drawAtlas(bitmaps, atlas).data());
    if (!texture_) {
        for (Glyph& g : glyphs_) g = Glyph();
        return false;
    }
    return true;
}

float Font::textWidth(const base::String& text) const {
    float w = 0;
    for (unsigned char c : text.STLstring())
        if (glyphs_[c].present) w += glyphs_[c].advance;
    return w;
}

void Font::drawText(const base::String& text, float x, float y, AddImageMode mode) {
    if (!texture_) return;
    if (mode != ADDIMAGE_PIXELS) {
        x *= static_cast<float>(cache_.device().displayWidth());
        y *= static_cast<float>(cache_.device().displayHeight());
    }
    queueText(text, x, y, 1.0f, Color(1, 1, 1, 1), nullptr);
}

void Font::drawText(const base::String& text, const math::FloatRectangle& rect, const Color& color,
                    AddImageMode mode) {
    if (!texture_) return;
    math::FloatRectangle r = rect;
    if (mode != ADDIMAGE_PIXELS) {
        float w = static_cast<float>(cache_.device().displayWidth());
        float h = static_cast<float>(cache_.device().displayHeight());
        r = math::FloatRectangle(rect.x * w, rect.y * h, rect.width * w, rect.height * h);
    }
    // A width of 0 sets no limit on the right: the text takes the size its height allows.
    const bool unbounded = r.width == 0;
    if (!(r.width > 0) && !unbounded) return;
    if (!(r.height > 0)) return;
    float box = ascender_ + descender_;
    if (box <= 0) box = lineHeight_;
    float width = textWidth(text);
    if (box <= 0 || width <= 0) return;
    float scale = 1.0f;
    if (box > r.height) scale = r.height / box;
    if (unbounded) r.width = std::numeric_limits<float>::max();
    else if (width * scale > r.width) scale = r.width / width;
    float baseline = r.y + (r.height - box * scale) * 0.5f + ascender_ * scale;
    if (scale == 1.0f) baseline = std::floor(baseline + 0.5f);
    queueText(text, r.x, baseline, scale, color, &r);
}

void Font::queueText(const base::String& text, float x, float y, float scale, const Color& color,
                     const math::FloatRectangle* clip) {
    float pen = x;
    for (unsigned char c : text.STLstring()) {
        const Glyph& g = glyphs_[c];
        if (!g.present) continue;
        if (g.width > 0 && g.height > 0) {
            float x0 = pen + g.left * scale, y0 = y - g.top * scale;
            if (scale == 1.0f) {
                x0 = std::floor(x0 + 0.5f);
                y0 = std::floor(y0 + 0.5f);
            }
            float x1 = x0 + g.width * scale, y1 = y0 + g.height * scale;
            math::FloatRectangle uv = g.uv;
            if (clip) {
                // Cut the quad to the rectangle, moving the texture coordinates with it.
                float cx0 = std::max(x0, clip->x), cy0 = std::max(y0, clip->y);
                float cx1 = std::min(x1, clip->x + clip->width), cy1 = std::min(y1, clip->y + clip->height);
                if (cx1 <= cx0 || cy1 <= cy0) {
                    pen += g.advance * scale;
                    continue;
                }
                float du = uv.width / (x1 - x0), dv = uv.height / (y1 - y0);
                uv = math::FloatRectangle(uv.x + (cx0 - x0) * du, uv.y + (cy0 - y0) * dv, (cx1 - cx0) * du,
                                          (cy1 - cy0) * dv);
                x0 = cx0, y0 = cy0, x1 = cx1, y1 = cy1;
            }
            cache_.addImage(*texture_, &uv, math::FloatRectangle(x0, y0, x1 - x0, y1 - y0), ADDIMAGE_PIXELS, color);
        }
        pen += g.advance * scale;
    }
}

}  // namespace vok::video
