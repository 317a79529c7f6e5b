// Camera-facing textured quads (smoke, explosions) with a lifetime, drawn after the opaque
// geometry.
#pragma once

#include <cstdint>
#include <vector>

#include "vok/math/Vector2f.h"
#include "vok/math/Vector3f.h"
#include "vok/scene/Node.h"
#include "vok/video/Videodevice.h"

namespace vok::video {
class Texture2D;
}

namespace vok::scene {

class Renderer;

// A fixed number of sprite slots. Each sprite has a lifetime in age units that age() counts
// down; one whose life has run out is no longer drawn and its slot is free again. When every
// slot is taken, a new sprite replaces the oldest one. Positions are in the cache node's space
// (world space for a cache without a transform). Textures are not owned and must outlive the
// sprites that show them.
class Spritecache : public Node {
public:
    // Capacities above this are cut to it.
    static constexpr unsigned kMaxCapacity = 1u << 16;

    Spritecache(const base::String& name, Renderer* renderer, unsigned capacity);

    // A still sprite of size (width, height) drawn with blendFunc(srcBlend, dstBlend). Nothing is
    // added for a null texture, a lifetime of 0 or a cache of capacity 0.
    void addSprite(const math::Vector3f& position, const math::Vector2f& size, video::Texture2D* texture,
                   int srcBlend, int dstBlend, unsigned long lifetime);
    // An animated sprite: frameCount textures shown in order, framesPerSecond of them per second
    // of the cache's time (see time()), starting from the time at which it is added. After the
    // last frame it starts again when loop is set and otherwise stays on the last frame. The
    // frame pointers are copied; a null frame is not drawn while it is current.
    void addSprites(const math::Vector3f& position, const math::Vector2f& size, video::Texture2D** frames,
                    unsigned frameCount, unsigned framesPerSecond, int srcBlend, int dstBlend,
                    unsigned long lifetime, bool loop);

    // Counts every sprite's life down by units.
    void age(unsigned long units);
    // Sets the animation clock, in seconds.
    void time(float seconds);
    float time() const { return time_; }

    unsigned capacity() const { return static_cast<unsigned>(slots_.size()); }
    unsigned liveCount() const { return live_; }
    Renderer* renderer() const { return renderer_; }
    bool isValid() const override { return !slots_.empty(); }

    // Drawn in the translucent pass: depth test on, depth writes off, one draw call per run of
    // sprites with the same texture and blend factors.
    void render(RenderContext& ctx, const math::Matrix4f& world, int pass) override;

    // What a sprite would show now: its current texture, or null when it is not drawn. For
    // tests and tools; slot order is not insertion order.
    struct SpriteView {
        math::Vector3f position;
        math::Vector2f size;
        video::Texture2D* texture;
        unsigned long lifeLeft;
    };
    std::vector<SpriteView> liveSprites() const;

private:
    struct Slot {
        bool live = false;
        std::uint64_t serial = 0;  // order of adding; smallest is oldest
        math::Vector3f position;
        math::Vector2f size;
        std::vector<video::Texture2D*> frames;
        unsigned framesPerSecond = 0;
        bool loop = false;
        float startTime = 0;
        int srcBlend = 1, dstBlend = 1;
        unsigned long lifeLeft = 0;
    };
    Slot* takeSlot();
    video::Texture2D* currentFrame(const Slot& s) const;

    Renderer* renderer_;
    std::vector<Slot> slots_;
    std::vector<unsigned> free_;  // free slot indices
    unsigned live_ = 0;
    std::uint64_t nextSerial_ = 1;
    float time_ = 0;

    // Scratch space of render, kept between frames.
    struct DrawItem {
        video::Texture2D* texture;
        int srcBlend, dstBlend;
        unsigned slot;
    };
    std::vector<DrawItem> items_;
    std::vector<video::Vertex> vertices_;
};

}  // namespace vok::scene
