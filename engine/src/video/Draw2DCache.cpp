/*
 * Queues screen-space textured quads between begin() and end() and draws them in batches. Each
 * addImage() appends six vertices and either extends the last batch, when texture and program
 * match, or starts a new one. flush() sets a pixel-to-clip projection, changes program only where
 * batches differ, draws each batch from the CPU vertex array and empties the queue. Once queued()
 * reaches capacity, the next quad flushes first. A cache made with zero or too large a capacity,
 * or on an invalid device, ignores all input.
 */
#include "vok/video/Draw2DCache.h"

#include "vok/math/Matrix4f.h"
#include "vok/video/Texture2D.h"

namespace vok::video {

namespace {

// More would only be a mistake; the vertex store is reserved up front.
constexpr unsigned kMaxCapacity = 1u << 16;

unsigned char toByte(float v) {
    // Rounds to the nearest byte, so 0.5 gives 128; values at or below zero give 0.
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 1.0f) return 255;
    return static_cast<unsigned char>(v * 255.0f + 0.5f);
}

Vertex makeVertex(float x, float y, float u, float v, const unsigned char rgba[4]) {
    Vertex out{};
    out.position[0] = x;
    out.position[1] = y;
    // The normal points at the viewer along -z.
    out.normal[2] = -1.0f;
    out.texcoord[0] = u;
    out.texcoord[1] = v;
    for (int i = 0; i < 4; ++i) out.color[i] = rgba[i];
    return out;
}

}  // namespace

Draw2DCache::Draw2DCache(Videodevice& device, unsigned capacity)
    : device_(device), capacity_(capacity), valid_(capacity > 0 && capacity <= kMaxCapacity && device.isValid()) {
    if (valid_) vertices_.reserve(std::size_t(capacity_) * 6);
}

Draw2DCache::~Draw2DCache() = default;

void Draw2DCache::begin() {
    vertices_.clear();
    batches_.clear();
}

void Draw2DCache::addImage(Texture2D& texture, const math::FloatRectangle* source, const math::FloatRectangle& dest,
                           AddImageMode mode) {
    addImage(texture, source, dest, mode, Color(1, 1, 1, 1));
}

void Draw2DCache::addImage(Texture2D& texture, const math::FloatRectangle* source, const math::FloatRectangle& dest,
                           AddImageMode mode, const Color& color) {
    if (!valid_) return;
    if (queued() >= capacity_) flush();

    // Positions are kept in pixels; the projection of flush maps them to the screen.
    float sx = 1.0f, sy = 1.0f;
    if (mode != ADDIMAGE_PIXELS) {
        // In other modes dest is a fraction of the display: x 0.5 on an 800-pixel-wide display is
        // 400.
        sx = static_cast<float>(device_.displayWidth());
        sy = static_cast<float>(device_.displayHeight());
    }
    float x0 = dest.x * sx, y0 = dest.y * sy;
    float x1 = (dest.x + dest.width) * sx, y1 = (dest.y + dest.height) * sy;
    // A null source uses the whole texture.
    math::FloatRectangle src = source ? *source : math::FloatRectangle(0, 0, 1, 1);
    float u0 = src.x, v0 = src.y, u1 = src.x + src.width, v1 = src.y + src.height;
    unsigned char rgba[4] = {toByte(color.r()), toByte(color.g()), toByte(color.b()), toByte(color.a())};

    // Counter-clockwise on the screen, so back-face culling keeps them.
    const Vertex quad[6] = {
        makeVertex(x0, y0, u0, v0, rgba), makeVertex(x0, y1, u0, v1, rgba), makeVertex(x1, y1, u1, v1, rgba),
        makeVertex(x0, y0, u0, v0, rgba), makeVertex(x1, y1, u1, v1, rgba), makeVertex(x1, y0, u1, v0, rgba),
    };
    // Single-channel textures, such as a font atlas, are drawn with the text program.
    Program program = texture.format() == TextureFormat::R8 ? Program::Text : Program::Unlit;
    unsigned first = static_cast<unsigned>(vertices_.size());
    vertices_.insert(vertices_.end(), quad, quad + 6);
    if (!batches_.empty() && batches_.back().texture == texture.id() && batches_.back().program == program)
        batches_.back().count += 6;
    else
        batches_.push_back({texture.id(), program, first, 6});
}

void Draw2DCache::end() { flush(); }

void Draw2DCache::flush() {
    if (!valid_ || batches_.empty()) {
        begin();
        return;
    }
    float w = static_cast<float>(device_.displayWidth()), h = static_cast<float>(device_.displayHeight());
    // Clamped so that a display reporting no size does not cause a division by zero.
    if (w < 1.0f) w = 1.0f;
    if (h < 1.0f) h = 1.0f;
    // Pixels (y down) to clip space, row-vector convention.
    const math::Matrix4f identity;
    // On 800 by 600, x 0 maps to -1 and 800 to 1, while y 0 maps to 1 and 600 to -1, so y grows
    // downward.
    const float projection[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};

    bool first = true;
    Program program = Program::Unlit;
    for (const Batch& b : batches_) {
        if (first || b.program != program) {
            // Transforms and colour again after each program change, for devices that keep them
            // per program.
            program = b.program;
            device_.setProgram(program);
            device_.setTransforms(identity.data(), identity.data(), projection);
            device_.setColor(base::Float4(1, 1, 1, 1));
        }
        first = false;
        device_.bindTexture(0, b.texture);
        device_.drawUserPrimitives(Primitive::Triangles, vertices_.data() + b.first, b.count);
    }
    // Clears the queue after drawing, as the early return also does.
    begin();
}

}  // namespace vok::video
