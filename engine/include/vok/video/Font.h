// TrueType fonts: glyphs rasterised once into a texture and drawn through a Draw2DCache.
#pragma once

#include "vok/base/RefCounted.h"
#include "vok/base/Streamable.h"
#include "vok/base/String.h"
#include "vok/math/FloatRectangle.h"
#include "vok/video/Color.h"
#include "vok/video/Draw2DCache.h"

namespace vok::video {

class Texture2D;

// Text is a string of Windows-1252 bytes; a byte without a glyph (control characters and the
// five unassigned codes) is skipped.
class Font : public base::BaseMemObj {
public:
    // Starts the font rasteriser; call once before the first load (later calls do nothing).
    static bool initFontsystem();

    explicit Font(Draw2DCache& cache);
    virtual ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Reads the whole stream as a TrueType (or other FreeType) font of `size` points at the
    // given resolution and rasterises the glyphs of `characters` (null: every printable
    // Windows-1252 character). False, with a log line, when the font cannot be read.
    bool load(base::Streamable& file, unsigned size, const char* characters, unsigned dpiX, unsigned dpiY);
    bool isLoaded() const { return texture_ != nullptr; }

    // One line with its baseline at (x, y) (units by mode), white. Queued in the cache.
    void drawText(const base::String& text, float x, float y, AddImageMode mode);
    // Text left-aligned and vertically centred in rect (units by mode); shrunk when it does not
    // fit and never drawn outside the rectangle. A width of 0 sets no limit on the right.
    void drawText(const base::String& text, const math::FloatRectangle& rect, const Color& color,
                  AddImageMode mode);

    // Width in pixels of text at the loaded size, and the line metrics in pixels.
    float textWidth(const base::String& text) const;
    float ascender() const { return ascender_; }
    float descender() const { return descender_; }  // below the baseline, as a positive value
    float lineHeight() const { return lineHeight_; }

private:
    struct Glyph {
        bool present = false;
        float advance = 0;
        float left = 0, top = 0;  // bitmap offset from the pen: right, and up from the baseline
        float width = 0, height = 0;
        math::FloatRectangle uv;  // in the atlas
    };
    void queueText(const base::String& text, float x, float y, float scale, const Color& color,
                   const math::FloatRectangle* clip);

    Draw2DCache& cache_;
    Texture2D* texture_ = nullptr;
    Glyph glyphs_[256];
    float ascender_ = 0, descender_ = 0, lineHeight_ = 0;
};

}  // namespace vok::video
