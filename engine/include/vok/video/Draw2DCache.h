// Batched drawing of textured rectangles on the screen.
#pragma once

#include <vector>

#include "vok/base/RefCounted.h"
#include "vok/math/FloatRectangle.h"
#include "vok/video/Color.h"
#include "vok/video/Videodevice.h"

namespace vok::video {

class Texture2D;

// Units of a destination rectangle (and of a font's text position).
enum AddImageMode : int {
    ADDIMAGE_FRACTIONS = 0,  // fractions of the screen, (0, 0) top left, (1, 1) bottom right
    ADDIMAGE_PIXELS = 1      // pixels from the top left
};

// Images added between begin and end are drawn at end, in the blending and depth states that
// the device has then; the cache sets only the program, the transforms, the texture and the
// colour. Consecutive images with the same texture go out in one draw call. When more than
// `capacity` images are queued, the queued ones are drawn early and queuing starts again.
class Draw2DCache : public base::BaseMemObj {
public:
    Draw2DCache(Videodevice& device, unsigned capacity);
    virtual ~Draw2DCache();
    Draw2DCache(const Draw2DCache&) = delete;
    Draw2DCache& operator=(const Draw2DCache&) = delete;

    // False for a capacity of 0 (or absurdly large) or an invalid device; such a cache draws nothing.
    bool isValid() const { return valid_; }
    unsigned capacity() const { return capacity_; }
    Videodevice& device() const { return device_; }

    // Drops anything queued and starts a new set of images.
    void begin();
    // source: in fractions of the texture ((0, 0) its first row's left end), null for all of it.
    void addImage(Texture2D& texture, const math::FloatRectangle* source, const math::FloatRectangle& dest,
                  AddImageMode mode = ADDIMAGE_FRACTIONS);
    // The same, tinted by colour (multiplied with the texture).
    void addImage(Texture2D& texture, const math::FloatRectangle* source, const math::FloatRectangle& dest,
                  AddImageMode mode, const Color& color);
    // Draws the queued images.
    void end();

    // Images queued now.
    unsigned queued() const { return static_cast<unsigned>(vertices_.size() / 6); }

private:
    struct Batch {
        TextureId texture;
        Program program;
        unsigned first, count;  // in vertices
    };
    void flush();

    Videodevice& device_;
    unsigned capacity_;
    bool valid_;
    std::vector<Vertex> vertices_;
    std::vector<Batch> batches_;
};

}  // namespace vok::video
