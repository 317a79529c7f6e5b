/*
 * Keeps a fixed pool of billboard sprite slots, each with a position, size, animation frames,
 * blend mode and remaining life. addSprites() fills a free slot, or the slot with the smallest
 * serial when none is free. age() counts lifetimes down and returns expired slots to the free
 * list. time() sets the clock that chooses animation frames. In the translucent pass, render()
 * sorts the live sprites by blend and texture, builds camera-facing quads on the CPU and draws
 * each run in one call. Only takeSlot() and age() change the free list, live_ and the slots' live
 * flags, which must agree.
 */
#include "vok/scene/Spritecache.h"

#include <algorithm>
#include <cmath>

#include "vok/scene/RenderContext.h"
#include "vok/video/Texture2D.h"

namespace vok::scene {

Spritecache::Spritecache(const base::String& name, Renderer* renderer, unsigned capacity)
    : Node(name), renderer_(renderer) {
    // Capacity is clamped; zero leaves an empty pool where every add is dropped.
    capacity = std::min(capacity, kMaxCapacity);
    slots_.resize(capacity);
    free_.reserve(capacity);
    // With capacity 3, free_ becomes {2, 1, 0}, so back() hands out slot 0 first.
    for (unsigned i = capacity; i-- > 0;) free_.push_back(i);  // slot 0 is taken first
    items_.reserve(capacity);
}

Spritecache::Slot* Spritecache::takeSlot() {
    if (slots_.empty()) return nullptr;
    Slot* slot;
    if (!free_.empty()) {
        slot = &slots_[free_.back()];
        free_.pop_back();
        ++live_;
    } else {
        // With no free slot, every slot is live, and the one taken longest ago is overwritten.
        // live_ does not change.
        slot = &*std::min_element(slots_.begin(), slots_.end(),
                                  [](const Slot& a, const Slot& b) { return a.serial < b.serial; });
    }
    slot->live = true;
    // Serials only grow, so the smallest marks the oldest sprite; they also order the sprites
    // within a draw run.
    slot->serial = nextSerial_++;
    return slot;
}

void Spritecache::addSprite(const math::Vector3f& position, const math::Vector2f& size, video::Texture2D* texture,
                            int srcBlend, int dstBlend, unsigned long lifetime) {
    addSprites(position, size, &texture, 1, 0, srcBlend, dstBlend, lifetime, false);
}

void Spritecache::addSprites(const math::Vector3f& position, const math::Vector2f& size, video::Texture2D** frames,
                             unsigned frameCount, unsigned framesPerSecond, int srcBlend, int dstBlend,
                             unsigned long lifetime, bool loop) {
    if (!frames || frameCount == 0 || lifetime == 0) return;
    // Null entries in a longer list are allowed; render() skips a sprite while its current frame
    // is null.
    if (frameCount == 1 && !frames[0]) return;
    Slot* s = takeSlot();
    if (!s) return;
    s->position = position;
    s->size = size;
    s->frames.assign(frames, frames + frameCount);
    s->framesPerSecond = framesPerSecond;
    s->loop = loop;
    // Animation counts from the clock at the time of adding, not from zero.
    s->startTime = time_;
    s->srcBlend = srcBlend;
    s->dstBlend = dstBlend;
    s->lifeLeft = lifetime;
}

void Spritecache::age(unsigned long units) {
    if (units == 0 || live_ == 0) return;
    for (unsigned i = 0; i < slots_.size(); ++i) {
        Slot& s = slots_[i];
        if (!s.live) continue;
        // A sprite with 6 units left aged by 5 keeps 1; with 5 left it expires.
        if (s.lifeLeft > units) {
            s.lifeLeft -= units;
            continue;
        }
        s.live = false;
        s.lifeLeft = 0;
        // Clearing frames drops the expired sprite's texture pointers.
        s.frames.clear();
        free_.push_back(i);
        --live_;
    }
}

void Spritecache::time(float seconds) { time_ = seconds; }

video::Texture2D* Spritecache::currentFrame(const Slot& s) const {
    const std::size_t n = s.frames.size();
    if (n == 0) return nullptr;
    if (n == 1 || s.framesPerSecond == 0) return s.frames[0];
    // At 10 frames per second and 0.62 s elapsed, elapsed is 6.2. With 4 frames, looping picks 6 %
    // 4 = 2; otherwise the index is clamped to frame 3.
    const double elapsed = (double(time_) - double(s.startTime)) * s.framesPerSecond;
    if (!(elapsed > 0.0)) return s.frames[0];  // also NaN
    // Far beyond any animation; keeps the conversion defined.
    const double frame = std::floor(std::min(elapsed, 1e15));
    std::uint64_t index = static_cast<std::uint64_t>(frame);
    index = s.loop ? index % n : std::min<std::uint64_t>(index, n - 1);
    return s.frames[index];
}

std::vector<Spritecache::SpriteView> Spritecache::liveSprites() const {
    std::vector<SpriteView> out;
    for (const Slot& s : slots_)
        if (s.live) out.push_back({s.position, s.size, currentFrame(s), s.lifeLeft});
    return out;
}

void Spritecache::render(RenderContext& ctx, const math::Matrix4f& world, int pass) {
    Node::render(ctx, world, pass);
    if (pass != PASS_TRANSLUCENT || !ctx.device || live_ == 0) return;
    video::Videodevice& dev = *ctx.device;

    items_.clear();
    for (unsigned i = 0; i < slots_.size(); ++i) {
        const Slot& s = slots_[i];
        if (!s.live) continue;
        video::Texture2D* tex = currentFrame(s);
        // A frame from another device cannot be bound here, so the sprite is skipped.
        if (tex && &tex->device() == &dev) items_.push_back({tex, s.srcBlend, s.dstBlend, i});
    }
    if (items_.empty()) return;
    // Runs of one texture and blend; within a run the older sprites go first.
    std::sort(items_.begin(), items_.end(), [this](const DrawItem& a, const DrawItem& b) {
        if (a.srcBlend != b.srcBlend) return a.srcBlend < b.srcBlend;
        if (a.dstBlend != b.dstBlend) return a.dstBlend < b.dstBlend;
        if (a.texture->id() != b.texture->id()) return a.texture->id() < b.texture->id();
        return slots_[a.slot].serial < slots_[b.slot].serial;
    });

    const math::Matrix4f identity;
    dev.setProgram(video::Program::Unlit);
    dev.setTransforms(identity.data(), ctx.view.data(), ctx.projection.data());
    dev.setColor({1, 1, 1, 1});
    dev.blending(true);
    dev.depthTest(true);
    dev.depthWrite(false);
    dev.cullFace(0);

    // Corners in texture order: top left, top right, bottom right, bottom left.
    const float corner[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {1, -1, 1, 1}, {-1, -1, 0, 1}};
    // Triangles 0-1-2 and 0-2-3 make the quad, six vertices per sprite.
    const int order[6] = {0, 1, 2, 0, 2, 3};
    const math::Vector3f normal = -ctx.cameraForward;
    std::size_t runStart = 0;
    int lastSrc = -1, lastDst = -1;
    while (runStart < items_.size()) {
        const DrawItem& first = items_[runStart];
        std::size_t runEnd = runStart;
        vertices_.clear();
        while (runEnd < items_.size() && items_[runEnd].texture == first.texture &&
               items_[runEnd].srcBlend == first.srcBlend && items_[runEnd].dstBlend == first.dstBlend) {
            const Slot& s = slots_[items_[runEnd].slot];
            // The centre goes through the node's world matrix, but the edges come from the camera
            // axes, so the quad always faces the viewer.
            const math::Vector3f centre = world.transformPoint(s.position);
            const math::Vector3f right = ctx.cameraRight * (s.size.x * 0.5f);
            const math::Vector3f up = ctx.cameraUp * (s.size.y * 0.5f);
            for (int k : order) {
                video::Vertex v{};
                const math::Vector3f p = centre + right * corner[k][0] + up * corner[k][1];
                v.position[0] = p.x;
                v.position[1] = p.y;
                v.position[2] = p.z;
                v.normal[0] = normal.x;
                v.normal[1] = normal.y;
                v.normal[2] = normal.z;
                v.texcoord[0] = corner[k][2];
                v.texcoord[1] = corner[k][3];
                for (unsigned char& c : v.color) c = 255;
                vertices_.push_back(v);
            }
            ++runEnd;
        }
        // blendFunc is only sent when it changes between runs.
        if (first.srcBlend != lastSrc || first.dstBlend != lastDst) {
            dev.blendFunc(first.srcBlend, first.dstBlend);
            lastSrc = first.srcBlend;
            lastDst = first.dstBlend;
        }
        dev.bindTexture(0, first.texture->id());
        dev.drawUserPrimitives(video::Primitive::Triangles, vertices_.data(), static_cast<unsigned>(vertices_.size()));
        ++ctx.drawCalls;
        runStart = runEnd;
    }
    // The translucent pass keeps blending on and depth writes off, as it was entered.
}

}  // namespace vok::scene
