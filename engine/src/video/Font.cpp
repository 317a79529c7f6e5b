/*
 * Rasterises the glyphs of a font file with FreeType at one size, packs them into a single-channel
 * atlas texture and draws text through a Draw2DCache. load() reads the whole stream into memory
 * and renders each wanted Windows-1252 character. It then shelf-packs the bitmaps into the
 * smallest power-of-two width that fits, uploads the atlas and fills a 256-entry glyph table with
 * advance, bearings, size and atlas rectangle. drawText() queues one quad per visible glyph,
 * either at a pen position or scaled, centred and clipped into a rectangle. After a failed load
 * there is no texture, so drawing does nothing.
 */
#include "vok/video/Font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "vok/base/Log.h"
#include "vok/video/Texture2D.h"

namespace vok::video {

namespace {

// Files past this size fail while being read.
constexpr std::size_t kMaxFontFileBytes = 64u << 20;
constexpr unsigned kMaxPointSize = 256;
// Blank texels around each glyph, so filtering does not pull in its neighbours.
constexpr unsigned kPadding = 1;

// Unicode code points of Windows-1252 bytes 0x80 to 0x9f (0: unassigned).
constexpr std::uint16_t kCp1252High[32] = {
    0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017d, 0,      0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178};

unsigned cp1252ToUnicode(unsigned char c) {
    // Control characters give 0, which load() treats as absent.
    if (c < 0x20 || c == 0x7f) return 0;
    // Printable ASCII and bytes from 0xa0 up equal their code points; only 0x80 to 0x9f need the
    // table.
    if (c >= 0x80 && c < 0xa0) return kCp1252High[c - 0x80];
    return c;
}

struct Fontsystem {
    FT_Library library = nullptr;
    ~Fontsystem() {
        if (library) FT_Done_FreeType(library);
    }
};

Fontsystem& fontsystem() {
    // Made on first use; the destructor closes the library at program exit.
    static Fontsystem fs;
    return fs;
}

// One rasterised glyph before packing: 8-bit coverage rows.
struct Bitmap {
    unsigned char code;
    unsigned width, height;
    std::vector<unsigned char> pixels;
    unsigned x = 0, y = 0;
    bool placed = false;
};

// Shelf packing into a width; returns the height used.
unsigned pack(std::vector<Bitmap>& bitmaps, unsigned width, unsigned maxHeight) {
    // Glyphs go left to right, and one that would pass the width starts a new shelf below the
    // tallest glyph so far. At width 64, two 30-wide glyphs sit at x 1 and 32, and a third wraps.
    unsigned x = kPadding, y = kPadding, shelf = 0;
    for (Bitmap& b : bitmaps) {
        b.placed = false;
        if (b.width == 0 || b.height == 0) continue;
        // A glyph wider than the atlas can never fit and stays unplaced.
        if (b.width + 2 * kPadding > width) continue;
        if (x + b.width + kPadding > width) {
            x = kPadding;
            y += shelf + kPadding;
            shelf = 0;
        }
        if (y + b.height + kPadding > maxHeight) continue;
        b.x = x;
        b.y = y;
        b.placed = true;
        x += b.width + kPadding;
        shelf = std::max(shelf, b.height);
    }
    // The height used includes the last shelf and the bottom padding.
    return y + shelf + kPadding;
}

unsigned nextPowerOfTwo(unsigned v) {
    unsigned p = 1;
    while (p < v) p <<= 1;
    return p;
}

bool readWholeStream(base::Streamable& file, std::vector<unsigned char>& out) {
    unsigned char block[65536];
    std::size_t n;
    while ((n = file.read(block, sizeof block)) > 0) {
        // The size is checked before appending, so an oversized file fails without being held
        // whole.
        if (out.size() + n > kMaxFontFileBytes) return false;
        out.insert(out.end(), block, block + n);
    }
    return true;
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
    const char* tag = "Font::load";
    // A reload drops the old atlas and glyphs first, so any failure leaves the font empty.
    delete texture_;
    texture_ = nullptr;
    for (Glyph& g : glyphs_) g = Glyph();
    ascender_ = descender_ = lineHeight_ = 0;

    if (!initFontsystem()) return false;
    if (size == 0 || size > kMaxPointSize) {
        base::log(tag, base::LOG_WARNING) << "bad font size " << size << "\n";
        return false;
    }
    // At 72 dpi, one point is one pixel.
    if (dpiX == 0) dpiX = 72;
    if (dpiY == 0) dpiY = 72;
    std::vector<unsigned char> data;
    if (!file.streamIsOk() || !readWholeStream(file, data) || data.empty()) {
        base::log(tag, base::LOG_WARNING) << "font file missing, empty or too large\n";
        return false;
    }

    FT_Face face = nullptr;
    // FreeType reads from data in place; the face is closed before data goes out of scope.
    if (FT_New_Memory_Face(fontsystem().library, data.data(), static_cast<FT_Long>(data.size()), 0, &face) != 0) {
        base::log(tag, base::LOG_WARNING) << "not a font file\n";
        return false;
    }
    // The size is in 26.6 fixed point: 12 points is 768.
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(size) * 64, dpiX, dpiY) != 0) {
        base::log(tag, base::LOG_WARNING) << "font size " << size << " not available\n";
        FT_Done_Face(face);
        return false;
    }
    // Metrics are 26.6 too; the descender, negative in FreeType, is kept as a positive distance.
    ascender_ = static_cast<float>(face->size->metrics.ascender) / 64.0f;
    descender_ = std::fabs(static_cast<float>(face->size->metrics.descender) / 64.0f);
    lineHeight_ = static_cast<float>(face->size->metrics.height) / 64.0f;

    bool wanted[256] = {};
    if (characters) {
        // The given string selects characters by byte value; null selects all 256.
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(characters); *p; ++p) wanted[*p] = true;
    } else {
        std::fill(std::begin(wanted), std::end(wanted), true);
    }

    std::vector<Bitmap> bitmaps;
    for (unsigned c = 0; c < 256; ++c) {
        unsigned code = cp1252ToUnicode(static_cast<unsigned char>(c));
        // Skips bytes with no code point and characters the font lacks, which have glyph index 0.
        if (!wanted[c] || !code || FT_Get_Char_Index(face, code) == 0) continue;
        if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0) continue;
        FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        Glyph& g = glyphs_[c];
        // Present even when the bitmap is empty, as for a space, so the glyph still advances the
        // pen.
        g.present = true;
        g.advance = static_cast<float>(slot->advance.x) / 64.0f;
        g.left = static_cast<float>(slot->bitmap_left);
        g.top = static_cast<float>(slot->bitmap_top);

        Bitmap b;
        b.code = static_cast<unsigned char>(c);
        bool gray = bm.pixel_mode == FT_PIXEL_MODE_GRAY, mono = bm.pixel_mode == FT_PIXEL_MODE_MONO;
        unsigned stride = static_cast<unsigned>(bm.pitch < 0 ? -bm.pitch : bm.pitch);
        // Only 8-bit grey and 1-bit mono bitmaps whose rows hold their width are copied; anything
        // else becomes an empty bitmap.
        bool usable = (gray && stride >= bm.width) || (mono && stride >= (bm.width + 7) / 8);
        b.width = usable && bm.buffer ? bm.width : 0;
        b.height = usable && bm.buffer ? bm.rows : 0;
        if (b.width > 1024 || b.height > 1024) b.width = b.height = 0;
        b.pixels.resize(std::size_t(b.width) * b.height);
        for (unsigned y = 0; y < b.height; ++y) {
            // A negative pitch stores the bottom row first.
            unsigned srcRow = bm.pitch < 0 ? b.height - 1 - y : y;
            const unsigned char* row = bm.buffer + std::size_t(srcRow) * stride;
            for (unsigned x = 0; x < b.width; ++x)
                b.pixels[std::size_t(y) * b.width + x] =
                    gray ? row[x] : ((row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0);
        }
        bitmaps.push_back(std::move(b));
    }
    FT_Done_Face(face);
    if (std::none_of(bitmaps.begin(), bitmaps.end(), [](const Bitmap& b) { return b.width && b.height; })) {
        base::log(tag, base::LOG_WARNING) << "the font has no usable glyphs\n";
        for (Glyph& g : glyphs_) g = Glyph();
        return false;
    }

    // The smallest square-ish power-of-two atlas that holds every glyph.
    unsigned width = 64, height = 0;
    // Widths double from 64. A width is accepted once every non-empty glyph fits and the height
    // used is no more than the width. At 4096 the loop stops anyway.
    for (;; width *= 2) {
        unsigned used = pack(bitmaps, width, kMaxTextureDimension);
        bool all = std::all_of(bitmaps.begin(), bitmaps.end(),
                               [](const Bitmap& b) { return b.placed || b.width == 0 || b.height == 0; });
        if ((all && used <= width) || width >= 4096) {
            // The height is rounded up to a power of two (70 becomes 128) and capped. Packing
            // again at that height marks anything past the cap as unplaced.
            height = std::min(nextPowerOfTwo(used), kMaxTextureDimension);
            pack(bitmaps, width, height);
            break;
        }
    }
    std::vector<unsigned char> atlas(std::size_t(width) * height, 0);
    for (Bitmap& b : bitmaps) {
        Glyph& g = glyphs_[b.code];
        if (b.width == 0 || b.height == 0) continue;
        if (!b.placed) {
            // A glyph that did not fit is dropped entirely, so it neither draws nor advances.
            g.present = false;
            continue;
        }
        for (unsigned y = 0; y < b.height; ++y)
            std::memcpy(&atlas[std::size_t(b.y + y) * width + b.x], &b.pixels[std::size_t(y) * b.width], b.width);
        g.width = static_cast<float>(b.width);
        g.height = static_cast<float>(b.height);
        // The rectangle is in fractions of the atlas: x 16 and width 8 in a 256-wide atlas give u
        // 0.0625 and width 0.03125.
        g.uv = math::FloatRectangle(float(b.x) / width, float(b.y) / height, float(b.width) / width,
                                    float(b.height) / height);
    }

    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = TextureFormat::R8;
    desc.mipmaps = false;
    desc.repeat = false;
    // The atlas is made on the cache's device, which is the device addImage draws to.
    texture_ = Texture2D::create(cache_.device(), "font", desc, atlas.data());
    if (!texture_) {
        for (Glyph& g : glyphs_) g = Glyph();
        return false;
    }
    return true;
}

float Font::textWidth(const base::String& text) const {
    float w = 0;
    // Unscaled advances of present glyphs, without kerning.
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
    // y is the baseline; each glyph's top sits g.top above it.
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
    // When the font reports no ascender or descender, the line height serves as the text box.
    if (box <= 0) box = lineHeight_;
    float width = textWidth(text);
    if (box <= 0 || width <= 0) return;
    float scale = 1.0f;
    // Scale only shrinks the text. A 20-pixel box in a 10-pixel rectangle gives 0.5; if the text
    // is then still too wide, width decides instead.
    if (box > r.height) scale = r.height / box;
    if (unbounded) r.width = std::numeric_limits<float>::max();
    else if (width * scale > r.width) scale = r.width / width;
    // Centres the scaled box: with height 30, box 20, scale 1 and ascender 15, the baseline is r.y
    // + 5 + 15.
    float baseline = r.y + (r.height - box * scale) * 0.5f + ascender_ * scale;
    // At full size, whole-pixel positions keep the glyphs sharp.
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
                // A glyph clipped away entirely still moves the pen.
                if (cx1 <= cx0 || cy1 <= cy0) {
                    pen += g.advance * scale;
                    continue;
                }
                // Texture span per pixel: cutting 2 pixels off a 10-pixel-wide glyph moves u by a
                // fifth of its width.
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
