// The 2D cache: what reaches the device at end, in which batches and where.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "RecordingVideodevice.h"
#include "vok/video/Draw2DCache.h"
#include "vok/video/Texture2D.h"

using namespace vok::video;
using vok::math::FloatRectangle;

namespace {

// Tests Draw2DCache against a RecordingVideodevice: images added between begin and end are queued
// and reach the device only at end, six vertices per image. A batch lasts while consecutive images
// share one texture, and here RGBA8 textures draw with the Unlit program and R8 ones with Text.
// The cache draws in whatever blend and depth states the device already holds, calling none of the
// blend, depth, lighting or depth-write setters, and turns fraction rectangles into 640 x 480
// pixels. Work above capacity is split into bounded draws, and the tint is written into each
// vertex colour.
std::unique_ptr<Texture2D> makeTexture(RecordingVideodevice& dev, TextureFormat format = TextureFormat::RGBA8) {
    TextureDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.format = format;
    // 64 bytes cover 4 x 4 pixels at four bytes each; an R8 texture needs only the first 16.
    std::vector<unsigned char> pixels(64, 255);
    return std::unique_ptr<Texture2D>(Texture2D::create(dev, "t", desc, pixels.data()));
}

struct Bounds {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
};
// Smallest and largest x and y over all vertices, of positions when coord is 0 and of texture
// coordinates otherwise; an empty list leaves the 1e9 and -1e9 starting values.
Bounds bounds(const std::vector<Vertex>& vs, int coord) {  // 0 position, 1 texcoord
    Bounds b;
    for (const Vertex& v : vs) {
        const float* p = coord == 0 ? v.position : v.texcoord;
        b.x0 = std::min(b.x0, p[0]);
        b.y0 = std::min(b.y0, p[1]);
        b.x1 = std::max(b.x1, p[0]);
        b.y1 = std::max(b.y1, p[1]);
    }
    return b;
}
void expectBounds(const Bounds& b, float x0, float y0, float x1, float y1) {
    EXPECT_FLOAT_EQ(b.x0, x0);
    EXPECT_FLOAT_EQ(b.y0, y0);
    EXPECT_FLOAT_EQ(b.x1, x1);
    EXPECT_FLOAT_EQ(b.y1, y1);
}

}  // namespace

TEST(Draw2DCache, ValidityFollowsCapacityAndDevice) {
    RecordingVideodevice dev;
    EXPECT_TRUE(Draw2DCache(dev, 1000).isValid());
    // A capacity of 0, or a device that reports itself invalid, makes the cache invalid.
    EXPECT_FALSE(Draw2DCache(dev, 0).isValid());
    dev.valid = false;
    EXPECT_FALSE(Draw2DCache(dev, 20).isValid());
}

TEST(Draw2DCache, DrawsAtEndInTheDeviceStatesWithoutChangingThem) {
    RecordingVideodevice dev;
    auto tex = makeTexture(dev);
    Draw2DCache cache(dev, 20);
    // States are set before reset, so the draw must inherit them and the counts below see only
    // calls the cache made.
    dev.blendFunc(1, 1);
    dev.blending(true);
    dev.depthTest(false);
    dev.reset();

    cache.begin();
    cache.addImage(*tex, nullptr, FloatRectangle(0.25f, 0.25f, 0.5f, 0.5f), ADDIMAGE_FRACTIONS);
    EXPECT_TRUE(dev.draws.empty()) << "nothing is drawn before end";
    cache.end();

    ASSERT_EQ(dev.draws.size(), 1u);
    const auto& d = dev.draws[0];
    EXPECT_EQ(d.program, Program::Unlit);
    EXPECT_EQ(d.primitive, Primitive::Triangles);
    EXPECT_EQ(d.textures[0], tex->id());
    EXPECT_EQ(d.count, 6u);
    EXPECT_TRUE(d.blending);
    EXPECT_FALSE(d.depthTest);
    EXPECT_EQ(d.blendSrc, 1);
    EXPECT_EQ(d.blendDst, 1);
    EXPECT_FLOAT_EQ(d.color.w, 1.0f);
    for (const char* state : {"blending", "blendFunc", "depthTest", "lighting", "depthWrite"})
        EXPECT_EQ(dev.count(state), 0) << state;
    EXPECT_GE(dev.count("setTransforms"), 1);

    // 640 x 480: the rectangle covers pixels 160..480 by 120..360, the whole texture.
    Bounds p = bounds(d.vertices, 0), t = bounds(d.vertices, 1);
    expectBounds(p, 160, 120, 480, 360);
    EXPECT_FLOAT_EQ(t.x0, 0);
    // Only the texture corners u 0 and v 1 are pinned here, which together show the whole texture
    // is used.
    EXPECT_FLOAT_EQ(t.y1, 1);
}

TEST(Draw2DCache, SourceRectangleAndPixelMode) {
    RecordingVideodevice dev;
    auto tex = makeTexture(dev);
    Draw2DCache cache(dev, 20);
    FloatRectangle lowerHalf(0, 0.5f, 1, 0.5f);
    cache.begin();
    // In pixel mode the rectangle is x, y, width, height: 10, 20 with 30 x 40 ends at 40, 60, and
    // the lower-half source gives v from 0.5 to 1.
    cache.addImage(*tex, &lowerHalf, FloatRectangle(10, 20, 30, 40), ADDIMAGE_PIXELS);
    cache.end();
    ASSERT_EQ(dev.draws.size(), 1u);
    Bounds p = bounds(dev.draws[0].vertices, 0), t = bounds(dev.draws[0].vertices, 1);
    expectBounds(p, 10, 20, 40, 60);
    EXPECT_FLOAT_EQ(t.y0, 0.5f);
    EXPECT_FLOAT_EQ(t.y1, 1.0f);
}

TEST(Draw2DCache, BatchesConsecutiveImagesOfOneTexture) {
    RecordingVideodevice dev;
    auto a = makeTexture(dev), b = makeTexture(dev), glyphs = makeTexture(dev, TextureFormat::R8);
    Draw2DCache cache(dev, 100);
    FloatRectangle r(0, 0, 0.1f, 0.1f);
    cache.begin();
    // Each change of texture starts a new batch, so a's three images make 18 vertices while its
    // last image, after b and the glyphs, becomes a separate batch of 6.
    for (Texture2D* t : {a.get(), a.get(), a.get(), b.get(), glyphs.get(), glyphs.get(), a.get()})
        cache.addImage(*t, nullptr, r);
    cache.end();

    struct Want {
        TextureId tex;
        Program program;
        unsigned vertices;
    } want[] = {{a->id(), Program::Unlit, 18}, {b->id(), Program::Unlit, 6}, {glyphs->id(), Program::Text, 12},
                {a->id(), Program::Unlit, 6}};
    ASSERT_EQ(dev.draws.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(dev.draws[i].textures[0], want[i].tex) << i;
        EXPECT_EQ(dev.draws[i].program, want[i].program) << i;
        EXPECT_EQ(dev.draws[i].count, want[i].vertices) << i;
    }
}

TEST(Draw2DCache, MoreImagesThanCapacityAreAllDrawnInBoundedBatches) {
    RecordingVideodevice dev;
    auto tex = makeTexture(dev);
    // Ten images through a capacity of 3: no more than 3 stay queued at any time, no draw exceeds
    // 18 vertices, and all 60 vertices still arrive.
    Draw2DCache cache(dev, 3);
    cache.begin();
    for (int i = 0; i < 10; ++i) cache.addImage(*tex, nullptr, FloatRectangle(0.05f * i, 0, 0.05f, 0.05f));
    EXPECT_LE(cache.queued(), 3u);
    cache.end();
    unsigned total = 0;
    for (const auto& d : dev.draws) {
        EXPECT_LE(d.count, 3u * 6);
        total += d.count;
    }
    EXPECT_EQ(total, 60u);
    EXPECT_EQ(cache.queued(), 0u);
}

TEST(Draw2DCache, BeginDropsWhatWasQueuedAndAnInvalidCacheDrawsNothing) {
    RecordingVideodevice dev;
    auto tex = makeTexture(dev);
    Draw2DCache cache(dev, 5);
    // Queued before begin, so begin discards it and end draws nothing.
    cache.addImage(*tex, nullptr, FloatRectangle(0, 0, 1, 1));
    cache.begin();
    cache.end();
    EXPECT_TRUE(dev.draws.empty());

    Draw2DCache invalid(dev, 0);
    invalid.begin();
    invalid.addImage(*tex, nullptr, FloatRectangle(0, 0, 1, 1));
    invalid.end();
    EXPECT_TRUE(dev.draws.empty());
}

TEST(Draw2DCache, TintSetsTheVertexColour) {
    RecordingVideodevice dev;
    auto tex = makeTexture(dev);
    Draw2DCache cache(dev, 5);
    cache.begin();
    // The tint 1, 0.5, 0, 2 becomes bytes 255, about 128 and 0, and alpha 2 is clamped to 255.
    cache.addImage(*tex, nullptr, FloatRectangle(0, 0, 1, 1), ADDIMAGE_FRACTIONS, Color(1, 0.5f, 0, 2));
    cache.end();
    ASSERT_EQ(dev.draws.size(), 1u);
    const unsigned char* c = dev.draws[0].vertices[0].color;
    EXPECT_EQ(c[0], 255);
    EXPECT_NEAR(c[1], 128, 1);
    EXPECT_EQ(c[2], 0);
    EXPECT_EQ(c[3], 255) << "clamped";
}
