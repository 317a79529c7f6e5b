/*
 * Renders with the shared OpenGL video device and reads the back buffer to check pixels in a
 * 640x480 window with row 0 at the top. It covers clears, transforms, the Unlit, Text, Lightmapped
 * and Lit programs, blend codes, depth, texture wrapping and mipmaps, buffers and bounds checks.
 * VideodeviceTest resets all render state it touches in SetUp, so the order of tests does not
 * matter, and destroys its textures in TearDown. OtherDevicesTest builds separate devices for
 * window formats and events, and restores the shared window's context afterwards.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "x11_testing.h"

using namespace vok::video;
using vok::base::Float4;

namespace {

using RGBA = std::array<int, 4>;

// Texture and lightmap coordinates get the same u and v. Fields not set here stay zero.
Vertex vertex(float x, float y, float z, float u, float v, RGBA c = {255, 255, 255, 255}) {
    Vertex out{};
    out.position[0] = x;
    out.position[1] = y;
    out.position[2] = z;
    out.normal[2] = -1;  // towards the viewer
    out.texcoord[0] = out.lmcoord[0] = u;
    out.texcoord[1] = out.lmcoord[1] = v;
    for (int i = 0; i < 4; ++i) out.color[i] = static_cast<unsigned char>(c[static_cast<std::size_t>(i)]);
    return out;
}

// Two triangles from (x0, y0) top left to (x1, y1) bottom right in clip space, texture
// coordinates (u0, v0) at the top left.
std::vector<Vertex> quad(float x0, float y0, float x1, float y1, float z = 0, float u0 = 0,
                         float v0 = 0, float u1 = 1, float v1 = 1, RGBA c = {255, 255, 255, 255}) {
    const Vertex tl = vertex(x0, y0, z, u0, v0, c), tr = vertex(x1, y0, z, u1, v0, c);
    const Vertex bl = vertex(x0, y1, z, u0, v1, c), br = vertex(x1, y1, z, u1, v1, c);
    // Both triangles start at the top left: tl-bl-br and tl-br-tr.
    return {tl, bl, br, tl, br, tr};
}

std::vector<Vertex> fullScreen(float z = 0, RGBA c = {255, 255, 255, 255}) {
    // The whole clip square, with u running 0 to 1 from left to right and v 0 to 1 from top to
    // bottom.
    return quad(-1, 1, 1, -1, z, 0, 0, 1, 1, c);
}

std::string show(const RGBA& c) {
    char buf[64];
    // Only red, green and blue are shown, matching the three channels expectPixel compares.
    std::snprintf(buf, sizeof buf, "(%d, %d, %d)", c[0], c[1], c[2]);
    return buf;
}

}  // namespace

class VideodeviceTest : public testing::Test {
protected:
    void SetUp() override {
        dev = sharedDevice();
        ASSERT_NE(dev, nullptr);
        ASSERT_TRUE(dev->isValid());
        // beginScene resets the draw call count, so tests count their draws from zero.
        dev->beginScene();
        dev->setProgram(Program::Unlit);
        // With null matrices, the clip-space coordinates of the quad helpers reach the screen
        // unchanged; every test but the transform test relies on this.
        dev->setTransforms(nullptr, nullptr, nullptr);
        dev->setColor(Float4(1, 1, 1, 1));
        dev->bindTexture(0, 0);
        dev->bindTexture(1, 0);
        dev->blending(false);
        dev->blendFunc(1, 0);
        dev->depthTest(false);
        dev->depthWrite(true);
        dev->cullFace(0);
        // Under (1, 0), the mipmap test sees only black or white texels.
        setSampling(1, 0);
        dev->clear(3, Float4(0, 0, 0, 1), 1.0f, 0);
    }
    void TearDown() override {
        for (TextureId t : textures) dev->destroyTexture(t);
        // Leaves the mipmapped sampling (2, 2) set for whoever uses the shared device next.
        setSampling(2, 2);
    }

    void setSampling(int filter, int mip) {
        // Stages 0 and 1 hold the base texture and the lightmap.
        for (int stage = 0; stage < 2; ++stage) {
            dev->samplerStageParameter(stage, SAMPLER_MINFILTER, filter);
            dev->samplerStageParameter(stage, SAMPLER_MAGFILTER, filter);
            dev->samplerStageParameter(stage, SAMPLER_MIPFILTER, mip);
        }
    }

    TextureId texture(unsigned w, unsigned h, const std::vector<unsigned char>& pixels,
                      TextureFormat format = TextureFormat::RGBA8, bool repeat = true,
                      bool mipmaps = false) {
        TextureDesc d;
        d.width = w;
        d.height = h;
        d.format = format;
        d.repeat = repeat;
        d.mipmaps = mipmaps;
        const TextureId t = dev->createTexture(d, pixels.data());
        EXPECT_NE(t, 0u);
        // Every id is recorded so that TearDown destroys it.
        textures.push_back(t);
        return t;
    }

    void draw(const std::vector<Vertex>& v) {
        dev->drawUserPrimitives(Primitive::Triangles, v.data(), static_cast<unsigned>(v.size()));
    }

    RGBA pixel(unsigned x, unsigned y) {
        std::vector<unsigned char> rgba;
        EXPECT_TRUE(dev->readPixels(rgba));
        // Reads the whole back buffer on each call; for example, (320, 240) is at byte (240 * 640
        // + 320) * 4 = 615680.
        const std::size_t i = (static_cast<std::size_t>(y) * dev->displayWidth() + x) * 4;
        // A pixel outside the read data gives -1 in every channel, so expectPixel fails instead of
        // reading past the vector.
        if (i + 3 >= rgba.size()) return {-1, -1, -1, -1};
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }

    // The default tolerance of 2 absorbs rounding such as 0.5 * 255 = 127.5, which is expected as
    // 128. Alpha is not compared.
    void expectPixel(unsigned x, unsigned y, RGBA want, int tolerance = 2) {
        const RGBA got = pixel(x, y);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)], tolerance)
                << "pixel (" << x << ", " << y << ") is " << show(got) << ", want " << show(want);
    }

    Videodevice* dev = nullptr;
    std::vector<TextureId> textures;
};

TEST_F(VideodeviceTest, OpensA640x480WindowTitledVELTO) {
    EXPECT_EQ(dev->displayWidth(), 640u);
    EXPECT_EQ(dev->displayHeight(), 480u);
    EXPECT_STREQ(SDL_GetWindowTitle(static_cast<SDL_Window*>(dev->windowHandle())), "VELTO");
    // The anchored pattern checks that X itself knows a window with exactly this title.
    EXPECT_EQ(run("xdotool search --name '^VELTO$' > /dev/null"), 0);
    EXPECT_FALSE(dev->caps().version.empty());
    EXPECT_FALSE(dev->caps().deviceName.empty());
    EXPECT_GE(dev->caps().maxTextureSize, 1024u);
    EXPECT_GE(dev->caps().maxTextureUnits, 2u);
}

TEST_F(VideodeviceTest, ClearFillsTheBackBufferAndRowsStartAtTheTop) {
    dev->clear(CLEAR_COLOR | CLEAR_DEPTH, Float4(1, 0.5f, 0, 1), 1.0f, 0);
    // A colour of (1, 0.5, 0) gives (255, 128, 0); both corners are checked, so the clear covers
    // the whole buffer.
    expectPixel(0, 0, {255, 128, 0});
    expectPixel(639, 479, {255, 128, 0});
    dev->clear(CLEAR_DEPTH, Float4(0, 0, 1, 1), 1.0f, 0);  // depth only: colour stays
    expectPixel(320, 240, {255, 128, 0});

    dev->clear(CLEAR_COLOR, Float4(0, 0, 0, 1), 1.0f, 0);
    dev->setColor(Float4(0, 1, 0, 1));
    draw(quad(-1, 1, 1, 0));  // the upper half
    // Row 100 lies in the upper half and row 400 in the lower, which shows that row 0 of
    // readPixels is the top of the screen.
    expectPixel(320, 100, {0, 255, 0});
    expectPixel(320, 400, {0, 0, 0});
}

// p' = p * model * view * projection with row-major matrices.
TEST_F(VideodeviceTest, TransformsAreRowVectorMatricesInModelViewProjectionOrder) {
    const float model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};       // x + 1
    const float view[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1};  // halve
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.5f, 0, 1};  // y + 0.5
    dev->setTransforms(model, view, projection);
    dev->setColor(Float4(1, 1, 0, 1));
    draw(quad(-1, 1, 0, -1));  // the left half, moved to x 0..0.5, y 0..1
    // Clip x 0 to 0.5 covers columns 320 to 480, and clip y 0 to 1 covers rows 0 to 240, so (400,
    // 120) is inside. Applying the model move after the halving would put x at 0.5 to 1 and light
    // (560, 120) instead.
    expectPixel(400, 120, {255, 255, 0});
    expectPixel(400, 360, {0, 0, 0});
    expectPixel(200, 120, {0, 0, 0});
    expectPixel(560, 120, {0, 0, 0});
}

TEST_F(VideodeviceTest, UnlitQuadShowsTheTextureModulatedByColour) {
    // With v 0 at the top, the first texel row appears at the top of the screen: red and green
    // above, blue and white below.
    const TextureId t = texture(2, 2, {255, 0, 0, 255, 0, 255, 0, 255,  // red, green
                                       0, 0, 255, 255, 255, 255, 255, 255});  // blue, white
    dev->bindTexture(0, t);
    draw(fullScreen());
    // Counts from the beginScene in SetUp, so this one draw gives 1.
    EXPECT_EQ(dev->drawCallCount(), 1u);
    expectPixel(160, 120, {255, 0, 0});
    expectPixel(480, 120, {0, 255, 0});
    expectPixel(160, 360, {0, 0, 255});
    expectPixel(480, 360, {255, 255, 255});

    dev->setColor(Float4(0.5f, 1, 1, 1));
    draw(fullScreen(0, {255, 255, 0, 255}));  // vertex colour too
    // White texel times colour (0.5, 1, 1) times vertex colour (1, 1, 0) gives (127.5, 255, 0),
    // which is expected as 128, 255, 0.
    expectPixel(480, 360, {128, 255, 0});
}

TEST_F(VideodeviceTest, TextProgramTakesAlphaFromTheRedChannel) {
    const TextureId t = texture(1, 1, {128}, TextureFormat::R8);
    dev->setProgram(Program::Text);
    dev->bindTexture(0, t);
    dev->blending(true);
    dev->blendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
    dev->setColor(Float4(1, 1, 0, 1));
    draw(fullScreen());
    // Alpha 128/255 of yellow blended over black gives about 128 in red and green.
    expectPixel(320, 240, {128, 128, 0});
}

TEST_F(VideodeviceTest, LightmappedMultipliesTwoTexturesOrTheVertexColour) {
    const TextureId base = texture(1, 1, {200, 100, 50, 255});
    const TextureId lightmap = texture(1, 1, {128, 255, 64, 255});
    dev->setProgram(Program::Lightmapped);
    dev->setLights(nullptr, 0, nullptr);
    dev->bindTexture(0, base);
    dev->bindTexture(1, lightmap);
    draw(fullScreen());
    // 200 * 128/255 = 100.4, 100 * 255/255 = 100 and 50 * 64/255 = 12.5, expected as (100, 100,
    // 13).
    expectPixel(320, 240, {100, 100, 13});

    // Without a lightmap, the vertex colour takes its place.
    dev->bindTexture(1, 0);
    draw(fullScreen(0, {255, 128, 0, 255}));
    // 200 * 1, 100 * 128/255 = 50.2 and 50 * 0.
    expectPixel(320, 240, {200, 50, 0});
}

// colour * max(0, N.L) * (1 - d / range) per pixel, plus the ambient term.
TEST_F(VideodeviceTest, LitProgramAddsPointLightsPerPixel) {
    DynamicLight light{};
    light.range = 1;
    // The quad lies at z 0.5, and its normal faces -z, towards the light.
    light.color[0] = light.color[1] = light.color[2] = 1;  // at the origin, 0.5 before the quad
    const float ambient[3] = {0.1f, 0.1f, 0.1f};
    dev->setProgram(Program::Lit);
    dev->setLights(&light, 1, ambient);
    // Without a texture bound; the expected values below follow the formula above with a white
    // surface.
    draw(fullScreen(0.5f));
    expectPixel(320, 240, {153, 153, 153}, 3);  // d 0.5: 0.5 + 0.1
    // Clip x 0.5 gives d = sqrt(0.25 + 0.25) = 0.707 and (1 - 0.707) * 0.707 = 0.207; adding 0.1
    // and scaling by 255 gives 78.
    expectPixel(480, 240, {78, 78, 78}, 3);     // d 0.707, N.L 0.707
    expectPixel(5, 5, {26, 26, 26}, 3);         // out of range: ambient only

    // From the surface at z 0.5, a light at z 1 lies along +z, against the normal, so N.L is
    // negative and clamped to 0.
    light.position[2] = 1;  // behind the surface
    dev->setLights(&light, 1, ambient);
    draw(fullScreen(0.5f));
    expectPixel(320, 240, {26, 26, 26}, 3);
}

TEST_F(VideodeviceTest, BlendCodes) {
    const struct {
        int src, dest;
        Float4 target, color;
        RGBA want;
    } cases[] = {
        {BLEND_SRCALPHA, BLEND_INVSRCALPHA, {0, 0, 1, 1}, {1, 0, 0, 0.25f}, {64, 0, 191}},
        {BLEND_ONE, BLEND_ONE, {0.25f, 0.25f, 0, 1}, {0.5f, 0, 0.5f, 1}, {191, 64, 128}},
        {BLEND_ONE, BLEND_ZERO, {0, 0, 1, 1}, {0.2f, 0.4f, 0.6f, 0}, {51, 102, 153}},
    };
    dev->blending(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "blendFunc(" << c.src << ", " << c.dest << ")");
        dev->clear(CLEAR_COLOR, c.target, 1.0f, 0);
        dev->blendFunc(c.src, c.dest);
        dev->setColor(c.color);
        draw(fullScreen());
        expectPixel(320, 240, c.want);
    }
    dev->blendFunc(99, 1);  // unknown: ignored, the last function stays
    dev->clear(CLEAR_COLOR, Float4(0, 0, 1, 1), 1.0f, 0);
    draw(fullScreen());
    // The colour is still (0.2, 0.4, 0.6) from the last case, and the ONE, ZERO function is kept,
    // so the blue target is replaced.
    expectPixel(320, 240, {51, 102, 153});
}

TEST_F(VideodeviceTest, DepthTestAndADepthClearWhileDepthWritesAreOff) {
    dev->depthTest(true);
    dev->setColor(Float4(1, 0, 0, 1));
    draw(fullScreen(0.2f));
    dev->setColor(Float4(0, 1, 0, 1));
    // The green quad at 0.6 lies behind the red one at 0.2, which wrote its depth, so the red
    // stays.
    draw(fullScreen(0.6f));  // behind
    expectPixel(320, 240, {255, 0, 0});

    // In OpenGL a disabled depth mask also blocks depth clears, so the green quad passing below
    // shows the clear still took effect.
    dev->depthWrite(false);
    dev->clear(CLEAR_DEPTH, Float4(0, 0, 0, 1), 1.0f, 0);
    draw(fullScreen(0.6f));
    expectPixel(320, 240, {0, 255, 0});
}

TEST_F(VideodeviceTest, RepeatAndClampTextures) {
    const std::vector<unsigned char> redGreen = {255, 0, 0, 255, 0, 255, 0, 255};
    const TextureId repeat = texture(2, 1, redGreen, TextureFormat::RGBA8, true);
    const TextureId clamp = texture(2, 1, redGreen, TextureFormat::RGBA8, false);
    // u runs from 0 to 2 over the screen: quarters red, green, then the texture again or its edge.
    dev->bindTexture(0, repeat);
    draw(quad(-1, 1, 1, -1, 0, 0, 0, 2, 1));
    // The 2-texel texture spans 320 pixels, so each texel covers 160: column 80 is red, 240 green,
    // and 400 (u 1.25) red again.
    expectPixel(80, 240, {255, 0, 0});
    expectPixel(240, 240, {0, 255, 0});
    expectPixel(400, 240, {255, 0, 0});
    dev->bindTexture(0, clamp);
    draw(quad(-1, 1, 1, -1, 0, 0, 0, 2, 1));
    expectPixel(80, 240, {255, 0, 0});
    // Clamping holds u past 1 at the edge texel, green.
    expectPixel(400, 240, {0, 255, 0});
    expectPixel(600, 240, {0, 255, 0});
}

// A one-pixel checkerboard shrunk eightfold: grey through the mipmaps, black or white without.
TEST_F(VideodeviceTest, SamplerStageSwitchesMipmapping) {
    std::vector<unsigned char> checker;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int i = 0; i < 4; ++i) checker.push_back((x + y) % 2 || i == 3 ? 255 : 0);
    const TextureId t = texture(64, 64, checker, TextureFormat::RGBA8, true, true);
    dev->bindTexture(0, t);
    const std::vector<Vertex> small = quad(-1, 1, -1 + 16.0f / 320, 1 - 16.0f / 240);  // 8x8 pixels

    setSampling(2, 2);
    draw(small);
    // Mipmapped sampling averages the checkerboard to about 128, within 8.
    expectPixel(4, 4, {128, 128, 128}, 8);

    setSampling(1, 0);
    draw(small);
    const RGBA sharp = pixel(4, 4);
    // Without mipmaps, a single texel is hit, so the result is exactly black or white.
    EXPECT_TRUE(sharp[0] == 0 || sharp[0] == 255) << show(sharp);

    // An update of level 0 makes the smaller levels anew.
    const std::vector<unsigned char> white(64 * 64 * 4, 255);
    dev->updateTexture(t, 0, 0, 64, 64, white.data());
    setSampling(2, 2);
    draw(small);
    expectPixel(4, 4, {255, 255, 255});
}

TEST_F(VideodeviceTest, BuffersDrawAndBadRangesAreRefused) {
    const std::vector<Vertex> corners = {vertex(-1, 1, 0, 0, 0), vertex(-1, -1, 0, 0, 1),
                                         vertex(1, -1, 0, 1, 1), vertex(1, 1, 0, 1, 0)};
    // Corners 0 to 3 run top left, bottom left, bottom right, top right, so the two triangles
    // cover the screen.
    const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 3};
    const BufferId vb = dev->createVertexBuffer(corners.data(), corners.size(), true);
    const BufferId ib = dev->createIndexBuffer(indices.data(), indices.size(), false);
    const std::uint32_t wild[] = {0, 1, 7};
    // Creation does not check index values; index 7 of 4 vertices is refused only when drawn.
    const BufferId badIb = dev->createIndexBuffer(wild, 3, false);
    ASSERT_NE(vb, 0u);
    ASSERT_NE(ib, 0u);
    ASSERT_NE(badIb, 0u);

    dev->setColor(Float4(0, 0, 1, 1));
    dev->drawIndexed(Primitive::Triangles, vb, ib, 0, 6);
    expectPixel(320, 240, {0, 0, 255});
    EXPECT_EQ(dev->drawCallCount(), 1u);

    dev->setColor(Float4(1, 0, 0, 1));
    // Indices 3 to 8 would be needed, but the buffer has only 6.
    dev->drawIndexed(Primitive::Triangles, vb, ib, 3, 6);    // past the index buffer
    dev->drawIndexed(Primitive::Triangles, vb, badIb, 0, 3);  // index 7 of 4 vertices
    dev->drawIndexed(Primitive::Triangles, ib, vb, 0, 3);     // buffers swapped
    // Vertices 2 to 4 would be needed, but the buffer has only 4.
    dev->drawArrays(Primitive::Triangles, vb, 2, 3);          // past the vertex buffer
    dev->drawArrays(Primitive::Triangles, 12345, 0, 3);
    // 3 vertices of offset plus 2 of data reach 5 vertices in a buffer of 4.
    dev->updateBuffer(vb, sizeof(Vertex) * 3, corners.data(), sizeof(Vertex) * 2);  // overflows
    // Refused draws are not counted, and none of the red draws reached the screen.
    EXPECT_EQ(dev->drawCallCount(), 1u);
    expectPixel(320, 240, {0, 0, 255});

    // Moving the first vertex shrinks the upper triangles: the upper left corner goes dark.
    const Vertex moved = vertex(1, 1, 0, 0, 0);
    dev->updateBuffer(vb, 0, &moved, sizeof moved);
    dev->clear(CLEAR_COLOR, Float4(0, 0, 0, 1), 1.0f, 0);
    dev->drawIndexed(Primitive::Triangles, vb, ib, 0, 6);
    // Triangle 0-1-2 now spans the lower right half and triangle 0-2-3 is flat, so only the lower
    // right is red.
    expectPixel(20, 20, {0, 0, 0});
    expectPixel(620, 460, {255, 0, 0});
    EXPECT_EQ(dev->drawCallCount(), 2u);
    dev->beginScene();
    // beginScene starts the count again from zero.
    EXPECT_EQ(dev->drawCallCount(), 0u);

    dev->destroyBuffer(vb);
    dev->destroyBuffer(ib);
    dev->destroyBuffer(badIb);
    // Destroyed ids must be refused like unknown ones.
    dev->drawIndexed(Primitive::Triangles, vb, ib, 0, 6);
    EXPECT_EQ(dev->drawCallCount(), 0u);
}

// Draws check indices by blocks of the index buffer: a wild index refuses the ranges near it,
// not the whole buffer, and rewriting it makes them drawable again.
TEST_F(VideodeviceTest, WildIndicesRefuseOnlyTheRangesThatMayHoldThem) {
    const std::vector<Vertex> corners = {vertex(-1, 1, 0, 0, 0), vertex(-1, -1, 0, 0, 1),
                                         vertex(1, -1, 0, 1, 1), vertex(1, 1, 0, 1, 0)};
    const BufferId vb = dev->createVertexBuffer(corners.data(), corners.size(), false);
    std::vector<std::uint32_t> indices;
    while (indices.size() < 3 * 4096) indices.insert(indices.end(), {0, 1, 2, 0, 2, 3});
    // Index 12286 is the second-to-last one, inside the final six.
    const std::size_t wild = indices.size() - 2;
    indices[wild] = 1000;
    const BufferId ib = dev->createIndexBuffer(indices.data(), indices.size(), true);
    ASSERT_NE(ib, 0u);
    dev->setColor(Float4(0, 1, 0, 1));
    dev->drawIndexed(Primitive::Triangles, vb, ib, 0, 6);
    dev->drawIndexed(Primitive::Triangles, vb, ib, static_cast<unsigned>(indices.size() - 6), 6);
    // The first six indices are accepted, but the final six, which hold index 1000, are refused.
    EXPECT_EQ(dev->drawCallCount(), 1u);
    expectPixel(320, 240, {0, 255, 0});

    const std::uint32_t fixed = 3;
    dev->updateBuffer(ib, wild * 4, &fixed, 4);  // a part of a block: the old maximum stays
    dev->drawIndexed(Primitive::Triangles, vb, ib, static_cast<unsigned>(indices.size() - 6), 6);
    EXPECT_EQ(dev->drawCallCount(), 1u);
    indices[wild] = fixed;
    // Rewriting the whole buffer computes the block maxima again, so the last range is drawable.
    dev->updateBuffer(ib, 0, indices.data(), indices.size() * 4);
    dev->drawIndexed(Primitive::Triangles, vb, ib, static_cast<unsigned>(indices.size() - 6), 6);
    EXPECT_EQ(dev->drawCallCount(), 2u);
}

TEST_F(VideodeviceTest, TextureUpdatesAreBoundsChecked) {
    const TextureId t = texture(2, 2, std::vector<unsigned char>(16, 0));
    const unsigned char white[4] = {255, 255, 255, 255};
    // (1, 1) is the bottom-right texel, which fills the lower right quarter of the screen.
    dev->updateTexture(t, 1, 1, 1, 1, white);
    dev->updateTexture(t, 2, 0, 1, 1, white);           // outside: ignored
    // In 32-bit unsigned arithmetic 1 + 0xFFFFFFFF is 0, so the width would pass a check on the
    // sum alone.
    dev->updateTexture(t, 1, 1, 0xFFFFFFFFu, 1, white);  // would wrap around
    dev->bindTexture(0, t);
    draw(fullScreen());
    expectPixel(160, 120, {0, 0, 0});
    expectPixel(480, 360, {255, 255, 255});
    TextureDesc huge;
    // One texel past the largest size the device reports must be refused with id 0.
    huge.width = dev->caps().maxTextureSize + 1;
    huge.height = 1;
    EXPECT_EQ(dev->createTexture(huge, nullptr), 0u);
}

// Devices of their own: the shared window keeps its context current afterwards.
class OtherDevicesTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(sharedDevice(), nullptr);
        // The current window and context belong to the shared device, because the new devices
        // below make their own contexts current.
        window = SDL_GL_GetCurrentWindow();
        context = SDL_GL_GetCurrentContext();
    }
    // Makes the shared device's context current again, so later VideodeviceTest tests draw into
    // their own window.
    void TearDown() override { SDL_GL_MakeCurrent(window, context); }
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};

TEST_F(OtherDevicesTest, EveryFormatCodeGivesAWindow) {
    const struct {
        int color, depth, minDepthBits;
    } cases[] = {{COLORFMT_RGB565, DEPTHFMT_D16, 16}, {COLORFMT_RGB888, DEPTHFMT_D24, 24},
                 {COLORFMT_RGBA8888, DEPTHFMT_D32, 24}, {77, 99, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.color << "/" << c.depth);
        std::unique_ptr<Videodevice> d(newVideodevice());
        d->init(320, 240, "VELTO", false, 0, 0, c.color, c.depth, 60, true);
        ASSERT_TRUE(d->isValid());
        int depth = 0;
        // Asks the context that init made current, which belongs to the new device.
        SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
        EXPECT_GE(depth, c.minDepthBits);
        EXPECT_EQ(d->displayWidth(), 320u);
    }
}

TEST_F(OtherDevicesTest, QuitEventsAreTakenAndInputEventsLeftQueued) {
    std::unique_ptr<Videodevice> d(newVideodevice());
    d->init(320, 240, "VELTO", false, 0, 0, 4, 21, 60, false);
    ASSERT_TRUE(d->isValid());
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_B;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // The key goes in before the quit event, so taking the quit must skip over it.
    SDL_PushEvent(&key);
    SDL_PushEvent(&quit);
    EXPECT_FALSE(d->quitRequested());
    d->handleWindowEvents();
    EXPECT_TRUE(d->quitRequested());
    SDL_Event left{};
    // Taking the key also removes it, so it cannot reach later tests.
    EXPECT_EQ(SDL_PeepEvents(&left, 1, SDL_GETEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 1);
    EXPECT_EQ(left.key.keysym.scancode, SDL_SCANCODE_B);
    // Peeking shows that handleWindowEvents took the quit event itself.
    EXPECT_EQ(SDL_PeepEvents(&left, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT), 0);
}

TEST_F(OtherDevicesTest, WindowEventsSetFocusSuspensionAndQuit) {
    std::unique_ptr<Videodevice> d(newVideodevice());
    d->init(320, 240, "VELTO", false, 0, 0, 4, 21, 60, false);
    ASSERT_TRUE(d->isValid());
    // Drains the events from creating the window, so the pushed events are the only ones left.
    d->handleWindowEvents();
    const Uint32 id = SDL_GetWindowID(static_cast<SDL_Window*>(d->windowHandle()));
    auto push = [id](Uint8 what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = id;
        e.window.event = what;
        SDL_PushEvent(&e);
    };
    push(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_EQ(d->handleWindowEvents(), 0);
    // With nothing new queued, -1 means no focus change.
    EXPECT_EQ(d->handleWindowEvents(), -1);
    push(SDL_WINDOWEVENT_MINIMIZED);
    // Minimising reports no focus change but suspends the device.
    EXPECT_EQ(d->handleWindowEvents(), -1);
    EXPECT_TRUE(d->isSuspended());
    push(SDL_WINDOWEVENT_RESTORED);
    push(SDL_WINDOWEVENT_FOCUS_GAINED);
    // Restore and focus gain in one call give 1 and end the suspension.
    EXPECT_EQ(d->handleWindowEvents(), 1);
    EXPECT_FALSE(d->isSuspended());
    EXPECT_FALSE(d->quitRequested());
    push(SDL_WINDOWEVENT_CLOSE);
    d->handleWindowEvents();
    EXPECT_TRUE(d->quitRequested());

    d->showCursor(false);
    // SDL_QUERY reports the cursor state without changing it.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    d->showCursor(true);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(OtherDevicesTest, FullscreenTakesADisplayMode) {
    std::unique_ptr<Videodevice> d(newVideodevice());
    d->init(640, 480, "VELTO", true, 0, 0, 4, 22, 60, false);
    ASSERT_TRUE(d->isValid());
    EXPECT_TRUE(SDL_GetWindowFlags(static_cast<SDL_Window*>(d->windowHandle())) & SDL_WINDOW_FULLSCREEN);
    // The display mode may be larger than the 640 asked for, so only a lower bound is checked.
    EXPECT_GE(d->displayWidth(), 640u);
}
