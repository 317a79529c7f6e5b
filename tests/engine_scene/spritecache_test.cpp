// Sprite caches: lifetimes, slot reuse, animation and drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "scene_testing.h"
#include "vok/scene/Spritecache.h"

using namespace vok;
using math::Vector2f;
using math::Vector3f;

namespace {

// Each test draws into a SceneDevice that records its calls, and gets eight 2x2 textures made on
// that device.
class SpritecacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 8; ++i) frames.emplace_back(makeTexture(dev, "frame"));
    }
    video::Texture2D* tex(int i) { return frames[i].get(); }
    // Positions of the live sprites, sorted by x.
    std::vector<float> liveX(const scene::Spritecache& c) {
        std::vector<float> xs;
        for (const auto& s : c.liveSprites()) xs.push_back(s.position.x);
        std::sort(xs.begin(), xs.end());
        return xs;
    }
    // Renders with the camera at the origin looking down +z, in the translucent pass unless told
    // otherwise.
    void draw(scene::Spritecache& c, int pass = scene::PASS_TRANSLUCENT) {
        scene::RenderContext ctx = makeContext(dev);
        c.render(ctx, c.worldMatrix(), pass);
    }

    SceneDevice dev;
    std::vector<std::unique_ptr<video::Texture2D>> frames;
};

}  // namespace

// Lifetimes of 30 and 100. After ageing by 0 and then 29 both are alive (29 < 30) and share one
// texture, so one call draws 12 vertices, 6 per quad. One more unit brings the first to 30 and
// removes it.
TEST_F(SpritecacheTest, SpriteExpiresWhenItsLifetimeIsAgedAway) {
    scene::Spritecache cache("sprites", nullptr, 10);
    cache.addSprite({0, 0, 0}, {64, 64}, tex(0), 1, 1, 30);
    cache.addSprite({1, 0, 0}, {64, 64}, tex(0), 1, 1, 100);
    cache.age(0);
    cache.age(29);
    EXPECT_EQ(cache.liveCount(), 2u);
    draw(cache);
    EXPECT_EQ(dev.draws.size(), 1u);
    EXPECT_EQ(dev.draws[0].count, 12u);

    cache.age(1);
    EXPECT_EQ(liveX(cache), std::vector<float>{1});
    dev.resetAll();
    draw(cache);
    ASSERT_EQ(dev.draws.size(), 1u);
    EXPECT_EQ(dev.draws[0].count, 6u);

    cache.age(1000);  // more than is left
    EXPECT_EQ(cache.liveCount(), 0u);
    dev.resetAll();
    draw(cache);
    EXPECT_TRUE(dev.draws.empty());
}

// With 3 slots full, the sprite at x=3 replaces the oldest, x=0, and the one at x=4 then replaces
// x=1.
TEST_F(SpritecacheTest, FullCacheReplacesTheOldest) {
    scene::Spritecache cache("sprites", nullptr, 3);
    for (int i = 0; i < 3; ++i) cache.addSprite({float(i), 0, 0}, {1, 1}, tex(0), 1, 1, 100);
    cache.addSprite({3, 0, 0}, {1, 1}, tex(0), 1, 1, 100);
    EXPECT_EQ(liveX(cache), (std::vector<float>{1, 2, 3}));
    cache.addSprite({4, 0, 0}, {1, 1}, tex(0), 1, 1, 100);
    EXPECT_EQ(liveX(cache), (std::vector<float>{2, 3, 4}));
}

// The x=1 sprite expires after 5 units, and x=3 takes its slot. The next add still replaces x=0,
// which was added first, so the reused slot holds the newest sprite.
TEST_F(SpritecacheTest, ExpiredSlotIsReusedBeforeTheOldestIsReplaced) {
    scene::Spritecache cache("sprites", nullptr, 3);
    cache.addSprite({0, 0, 0}, {1, 1}, tex(0), 1, 1, 100);
    cache.addSprite({1, 0, 0}, {1, 1}, tex(0), 1, 1, 5);
    cache.addSprite({2, 0, 0}, {1, 1}, tex(0), 1, 1, 100);
    cache.age(5);
    cache.addSprite({3, 0, 0}, {1, 1}, tex(0), 1, 1, 100);
    EXPECT_EQ(liveX(cache), (std::vector<float>{0, 2, 3}));
    // The reused slot does not make its sprite the oldest.
    cache.addSprite({4, 0, 0}, {1, 1}, tex(0), 1, 1, 100);
    EXPECT_EQ(liveX(cache), (std::vector<float>{2, 3, 4}));
}

// A null texture, a lifetime of 0, a null frame list and a frame count of 0 each add nothing; a
// capacity of 0 also makes the cache invalid.
TEST_F(SpritecacheTest, NothingIsAddedWithoutTextureLifetimeOrRoom) {
    scene::Spritecache empty("none", nullptr, 0);
    empty.addSprite({0, 0, 0}, {1, 1}, tex(0), 1, 1, 30);
    EXPECT_EQ(empty.liveCount(), 0u);
    EXPECT_FALSE(empty.isValid());

    scene::Spritecache cache("sprites", nullptr, 4);
    cache.addSprite({0, 0, 0}, {1, 1}, nullptr, 1, 1, 30);
    cache.addSprite({0, 0, 0}, {1, 1}, tex(0), 1, 1, 0);
    cache.addSprites({0, 0, 0}, {1, 1}, nullptr, 8, 8, 1, 1, 100, false);
    video::Texture2D* list[1] = {tex(0)};
    cache.addSprites({0, 0, 0}, {1, 1}, list, 0, 8, 1, 1, 100, false);
    EXPECT_EQ(cache.liveCount(), 0u);

    // A capacity of ~0u is clamped to kMaxCapacity.
    scene::Spritecache huge("huge", nullptr, ~0u);
    EXPECT_EQ(huge.capacity(), scene::Spritecache::kMaxCapacity);
}

// The rocket's explosion: 8 frames at 8 per second of the cache's time, from when it was added.
TEST_F(SpritecacheTest, AnimationStepsThroughTheFramesOnTheCacheTime) {
    video::Texture2D* list[8];
    for (int i = 0; i < 8; ++i) list[i] = tex(i);
    // Frames start at the cache time when the sprites are added, 3.0; the arguments are 8 frames
    // at 8 per second.
    scene::Spritecache cache("sprites", nullptr, 10);
    cache.time(3.0f);
    cache.addSprites({0, 0, 0}, {60, 60}, list, 8, 8, 1, 1, 100, false);
    cache.addSprites({1, 0, 0}, {60, 60}, list, 8, 8, 1, 1, 100, true);
    auto frameOf = [&](float x) {
        for (const auto& s : cache.liveSprites())
            if (s.position.x == x) return s.texture;
        return static_cast<video::Texture2D*>(nullptr);
    };
    struct Case {
        float time;
        int once, looped;
    };
    // frame = floor((time - 3) * 8). For 3.13 this is 1.04, giving frame 1. For 4.2 it is 9.6: the
    // one-shot sprite holds frame 7, the looped one shows 9 mod 8 = 1. For 100 the looped one
    // shows 776 mod 8 = 0, and times before the start show frame 0. Setting the time does not age
    // the sprites.
    const Case cases[] = {{3.0f, 0, 0}, {3.1f, 0, 0}, {3.13f, 1, 1}, {3.5f, 4, 4},
                          {3.9f, 7, 7}, {4.2f, 7, 1}, {100.0f, 7, 0}, {2.0f, 0, 0}};
    for (const Case& c : cases) {
        cache.time(c.time);
        EXPECT_EQ(frameOf(0), tex(c.once)) << "time " << c.time;
        EXPECT_EQ(frameOf(1), tex(c.looped)) << "time " << c.time;
    }
    // Frames are copied: the caller's array may change afterwards.
    cache.time(3.0f);
    list[0] = nullptr;
    EXPECT_EQ(frameOf(0), tex(0));
}

// Two frames at 1 per second: the first frame is drawn, but at time 1.5 the current frame is the
// null one, so nothing is drawn even though the sprite stays live.
TEST_F(SpritecacheTest, NullFrameIsSkippedWhileCurrent) {
    video::Texture2D* list[2] = {tex(0), nullptr};
    scene::Spritecache cache("sprites", nullptr, 2);
    cache.addSprites({0, 0, 0}, {1, 1}, list, 2, 1, 1, 1, 100, false);
    draw(cache);
    EXPECT_EQ(dev.draws.size(), 1u);
    cache.time(1.5f);
    dev.resetAll();
    draw(cache);
    EXPECT_TRUE(dev.draws.empty());
    EXPECT_EQ(cache.liveCount(), 1u);
}

// Camera-facing quads, additive, depth-tested without depth writes, one call per texture run.
TEST_F(SpritecacheTest, DrawsCameraFacingQuadsPerTextureRun) {
    scene::Spritecache cache("sprites", nullptr, 10);
    cache.addSprite({10, 20, 30}, {4, 2}, tex(0), 1, 1, 30);
    cache.addSprite({0, 0, 0}, {1, 1}, tex(1), 1, 1, 30);
    cache.addSprite({-10, 0, 0}, {1, 1}, tex(0), 1, 1, 30);

    // Sprites draw only in the translucent pass.
    draw(cache, scene::PASS_OPAQUE);
    EXPECT_TRUE(dev.draws.empty());

    // The up vector from makeContext stays +y.
    scene::RenderContext ctx = makeContext(dev);
    // A camera turned a quarter about y: its right is -z, its forward +x.
    ctx.cameraRight = {0, 0, -1};
    ctx.cameraForward = {1, 0, 0};
    cache.render(ctx, cache.worldMatrix(), scene::PASS_TRANSLUCENT);
    ASSERT_EQ(dev.draws.size(), 2u);
    EXPECT_EQ(dev.count("drawUserPrimitives"), 2);
    for (size_t i = 0; i < dev.draws.size(); ++i) {
        const auto& d = dev.draws[i];
        EXPECT_EQ(d.program, video::Program::Unlit);
        EXPECT_TRUE(d.blending);
        EXPECT_EQ(d.blendSrc, 1);
        EXPECT_EQ(d.blendDst, 1);
        EXPECT_TRUE(d.depthTest);
        EXPECT_FALSE(dev.extras[i].depthWrite);
    }
    // The run for tex(0) is picked by texture id, because the order of the two calls is not fixed.
    const auto& run = dev.draws[0].textures[0] == tex(0)->id() ? dev.draws[0] : dev.draws[1];
    ASSERT_EQ(run.vertices.size(), 12u);
    // The older sprite first; its corners lie in the camera's right/up plane around its centre.
    float minZ = 1e9f, maxZ = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (int i = 0; i < 6; ++i) {
        const auto& v = run.vertices[i];
        EXPECT_FLOAT_EQ(v.position[0], 10);
        minZ = std::min(minZ, v.position[2]);
        maxZ = std::max(maxZ, v.position[2]);
        minY = std::min(minY, v.position[1]);
        maxY = std::max(maxY, v.position[1]);
        EXPECT_EQ(v.color[3], 255);
    }
    // Half the 4-unit width along right, which is -z, gives z 28 to 32; half the 2-unit height
    // along up gives y 19 to 21; x stays at the centre's 10.
    EXPECT_FLOAT_EQ(minZ, 28);
    EXPECT_FLOAT_EQ(maxZ, 32);
    EXPECT_FLOAT_EQ(minY, 19);
    EXPECT_FLOAT_EQ(maxY, 21);
    // The texture's top left corner is at the camera's up and left.
    for (int i = 0; i < 6; ++i) {
        const auto& v = run.vertices[i];
        // Top left means -right (+z, so z = 32) and +up (y = 21).
        if (v.texcoord[0] == 0 && v.texcoord[1] == 0) {
            EXPECT_FLOAT_EQ(v.position[1], 21);
            EXPECT_FLOAT_EQ(v.position[2], 32);
        }
    }
}

// Both sprites use the same texture, but different blend factors give separate calls; the factors
// are sorted because the call order is not fixed.
TEST_F(SpritecacheTest, BlendFactorsAreThoseOfEachSprite) {
    scene::Spritecache cache("sprites", nullptr, 4);
    cache.addSprite({0, 0, 0}, {1, 1}, tex(0), 6, 7, 30);
    cache.addSprite({0, 0, 0}, {1, 1}, tex(0), 1, 1, 30);
    draw(cache);
    ASSERT_EQ(dev.draws.size(), 2u);
    std::vector<std::pair<int, int>> factors;
    for (const auto& d : dev.draws) factors.push_back({d.blendSrc, d.blendDst});
    std::sort(factors.begin(), factors.end());
    EXPECT_EQ(factors, (std::vector<std::pair<int, int>>{{1, 1}, {6, 7}}));
}

TEST_F(SpritecacheTest, CacheTransformMovesItsSprites) {
    scene::Spritecache cache("sprites", nullptr, 1);
    cache.position(100, 0, 0);
    cache.addSprite({1, 2, 3}, {2, 2}, tex(0), 1, 1, 30);
    draw(cache);
    ASSERT_EQ(dev.draws.size(), 1u);
    float cx = 0;
    for (const auto& v : dev.draws[0].vertices) cx += v.position[0];
    // The corners are symmetric about the centre along right (+x), so the mean x of the 6 vertices
    // is the sprite's 1 plus the cache's 100.
    EXPECT_FLOAT_EQ(cx / 6, 101);
}
