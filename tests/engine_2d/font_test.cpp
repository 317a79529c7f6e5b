// Fonts: one atlas, one batch per text, placement at a pixel position and inside a rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "RecordingVideodevice.h"
#include "vok/base/Localfile.h"
#include "vok/video/Draw2DCache.h"
#include "vok/video/Font.h"

using namespace vok::video;
using vok::math::FloatRectangle;

namespace {

// Reads the whole font file named by the build-time VELTO_FONT_FILE into memory, from which each
// test loads a font.
std::vector<unsigned char> fontBytes() {
    std::ifstream in(VELTO_FONT_FILE, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FontTest : public ::testing::Test {
protected:
    // The font system must be initialised before any load; the device is reset after loading so
    // each test's checks cover only the draws it makes itself.
    void SetUp() override {
        ASSERT_TRUE(Font::initFontsystem());
        vok::base::MemStreamable file(fontBytes());
        ASSERT_TRUE(font.load(file, 20, nullptr, 72, 72));
        dev.reset();
    }
    // Extent of every vertex drawn.
    FloatRectangle drawnBounds() const {
        // Starts from inverted bounds of plus and minus 1e9 so the first vertex sets all four
        // edges; with no vertices at all the result keeps a negative width and height.
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (const auto& d : dev.draws)
            for (const Vertex& v : d.vertices) {
                x0 = std::min(x0, v.position[0]);
                y0 = std::min(y0, v.position[1]);
                x1 = std::max(x1, v.position[0]);
                y1 = std::max(y1, v.position[1]);
            }
        return FloatRectangle(x0, y0, x1 - x0, y1 - y0);
    }
    unsigned drawnQuads() const {
        unsigned n = 0;
        // Each quad is counted as six vertices, two triangles, so a draw of count 12 adds two
        // quads.
        for (const auto& d : dev.draws) n += d.count / 6;
        return n;
    }

    // Members are built in declaration order, so the device exists before the cache that takes it
    // and the cache before the font; destruction runs the other way, so the font goes first while
    // the device can still record what it frees.
    RecordingVideodevice dev;
    Draw2DCache cache{dev, 1000};
    Font font{cache};
};

}  // namespace

TEST_F(FontTest, LoadMakesOneGlyphTextureAndLineMetrics) {
    RecordingVideodevice d;
    // A device and cache of its own make the texture count cover this load alone.
    Draw2DCache c(d, 10);
    Font f(c);
    vok::base::MemStreamable file(fontBytes());
    ASSERT_TRUE(f.load(file, 20, nullptr, 72, 72));
    // The whole glyph set goes into exactly one single-channel texture.
    ASSERT_EQ(d.textures.size(), 1u);
    EXPECT_EQ(d.textures.begin()->second.format, TextureFormat::R8);
    EXPECT_GT(f.ascender(), 10.0f);
    EXPECT_LT(f.ascender(), 25.0f);
    EXPECT_GT(f.descender(), 0.0f);
    // In a monospaced face four letters are exactly four times one letter's width, within 0.01.
    EXPECT_NEAR(f.textWidth("abcd"), 4 * f.textWidth("W"), 0.01f) << "monospaced";
}

TEST_F(FontTest, AllTextBetweenBeginAndEndIsOneBatchOfTextQuads) {
    cache.begin();
    font.drawText("Hello, world", 10, 20, ADDIMAGE_PIXELS);
    font.drawText("second line", 10, 40, ADDIMAGE_PIXELS);
    // Nothing reaches the device before end(), which lets both texts share a single draw.
    EXPECT_TRUE(dev.draws.empty());
    cache.end();
    ASSERT_EQ(dev.draws.size(), 1u);
    EXPECT_EQ(dev.draws[0].program, Program::Text);
    // "Hello, world" has 12 characters with one blank and "second line" 11 with one blank, giving
    // 11 + 10 quads.
    EXPECT_EQ(drawnQuads(), 11u + 10u) << "one quad per visible character, none for blanks";
}

TEST_F(FontTest, PixelPositionIsTheBaseline) {
    cache.begin();
    font.drawText("Hxp", 100, 50, ADDIMAGE_PIXELS);
    cache.end();
    // The y passed is the baseline: screen y grows downward, so the top of H sits about 14.6
    // pixels above 50, and the tail of p hangs below 50 but no further than the font's descender.
    FloatRectangle b = drawnBounds();
    EXPECT_NEAR(b.x, 100, 3);
    EXPECT_NEAR(b.y, 50 - 14.6, 2.5) << "cap height above the baseline";
    EXPECT_GT(b.y + b.height, 52) << "the descender of p goes below it";
    EXPECT_LT(b.y + b.height, 50 + font.descender() + 1);
}

TEST_F(FontTest, TextStaysInsideItsRectangle) {
    // Fractions of the 640 by 480 screen: "roomy" is 512 by 96 pixels and fits the text at full
    // size, "too low" is only 9.6 pixels high and "too narrow" 32 pixels wide, so both force the
    // text to shrink.
    struct Case {
        const char* label;
        FloatRectangle rect;  // screen fractions, 640 x 480
        bool shrunk;
    } cases[] = {
        {"roomy", {0.1f, 0.1f, 0.8f, 0.2f}, false},
        {"too low", {0.1f, 0.5f, 0.8f, 0.02f}, true},
        {"too narrow", {0.4f, 0.4f, 0.05f, 0.2f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Reset per case so the bounds and the draw count cover this case's text only.
        dev.reset();
        cache.begin();
        font.drawText("Jumpy Quartz", c.rect, Color(1, 1, 1, 1), ADDIMAGE_FRACTIONS);
        cache.end();
        ASSERT_EQ(dev.draws.size(), 1u);
        // For "roomy" this gives (64, 48, 512, 96).
        FloatRectangle px(c.rect.x * 640, c.rect.y * 480, c.rect.width * 640, c.rect.height * 480);
        FloatRectangle b = drawnBounds();
        // A hundredth of a pixel allows for float rounding; all four edges must lie inside the
        // rectangle whether or not the text was shrunk.
        EXPECT_GE(b.x, px.x - 0.01f);
        EXPECT_GE(b.y, px.y - 0.01f);
        EXPECT_LE(b.x + b.width, px.x + px.width + 0.01f);
        EXPECT_LE(b.y + b.height, px.y + px.height + 0.01f);
        EXPECT_NEAR(b.x, px.x, 3) << "left-aligned";
        if (!c.shrunk) {
            EXPECT_NEAR(b.y + b.height / 2, px.y + px.height / 2, 4) << "vertically centred";
            EXPECT_NEAR(b.width, font.textWidth("Jumpy Quartz"), 3) << "full size";
        } else {
            EXPECT_LT(b.width, font.textWidth("Jumpy Quartz"));
        }
    }
}

TEST_F(FontTest, ColourGoesIntoTheVertices) {
    cache.begin();
    font.drawText("A", FloatRectangle(0, 0, 1, 1), Color(0, 1, 0, 0.5f), ADDIMAGE_FRACTIONS);
    cache.end();
    ASSERT_EQ(dev.draws.size(), 1u);
    // Color(0, 1, 0, 0.5) becomes bytes red 0, green 255 and alpha 0.5 times 255, that is 127.5,
    // hence 128 give or take one for rounding.
    const unsigned char* c = dev.draws[0].vertices.at(0).color;
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[1], 255);
    EXPECT_NEAR(c[3], 128, 1);
}

TEST_F(FontTest, Windows1252BytesMapToTheirCharacters) {
    struct Case {
        const char* label;
        const char* text;
        unsigned quads;
    } cases[] = {
        {"euro sign 0x80", "\x80", 1},
        {"e acute 0xe9", "\xe9", 1},
        {"unassigned 0x81 and 0x8d", "\x81\x8d", 0},
        {"control characters", "\t\r\x01", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        dev.reset();
        cache.begin();
        font.drawText(c.text, 10, 20, ADDIMAGE_PIXELS);
        cache.end();
        EXPECT_EQ(drawnQuads(), c.quads);
    }
    // Unassigned bytes also add no advance to the measured width.
    EXPECT_GT(font.textWidth("\x80"), 0.0f);
    EXPECT_EQ(font.textWidth("\x81"), 0.0f);
}

TEST(FontLoad, AFontThatFailedToLoadDrawsNothing) {
    ASSERT_TRUE(Font::initFontsystem());
    std::vector<unsigned char> cut = fontBytes();
    // Keeping a fiftieth of a file over 1000 bytes leaves at least 20 bytes, the real start of the
    // file without the rest.
    ASSERT_GT(cut.size(), 1000u);
    cut.resize(cut.size() / 50);
    struct Case {
        const char* label;
        std::vector<unsigned char> data;
        unsigned size;
    } cases[] = {
        {"empty", {}, 20},
        {"not a font", {'O', 'T', 'T', 'O', 1, 2, 3, 4, 5, 6, 7, 8}, 20},
        {"truncated font", cut, 20},
        {"size 0", fontBytes(), 0},
    };
    // Each case gets a fresh device, cache and font, so empty draws and textures prove that this
    // failed load created nothing and later draws are no-ops.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingVideodevice dev;
        Draw2DCache cache(dev, 10);
        Font font(cache);
        vok::base::MemStreamable file(c.data);
        EXPECT_FALSE(font.load(file, c.size, nullptr, 72, 72));
        EXPECT_FALSE(font.isLoaded());
        cache.begin();
        font.drawText("text", 10, 20, ADDIMAGE_PIXELS);
        font.drawText("text", FloatRectangle(0, 0, 1, 1), Color(1, 1, 1, 1), ADDIMAGE_FRACTIONS);
        cache.end();
        EXPECT_TRUE(dev.draws.empty());
        EXPECT_TRUE(dev.textures.empty());
    }
    RecordingVideodevice dev;
    Draw2DCache cache(dev, 10);
    Font font(cache);
    // A Localfile that never opened is refused as well.
    vok::base::Localfile missing("no/such/font.ttf", "rb");
    EXPECT_FALSE(font.load(missing, 20, nullptr, 72, 72));
}

TEST(FontLoad, ReloadReplacesTheGlyphTexture) {
    RecordingVideodevice dev;
    Draw2DCache cache(dev, 10);
    {
        Font font(cache);
        // Loading twice into the same Font frees the first glyph texture, so the count stays at
        // one; the inner scope then destroys the font before the cache and the device.
        for (int i = 0; i < 2; ++i) {
            vok::base::MemStreamable file(fontBytes());
            ASSERT_TRUE(font.load(file, 20, "abc", 72, 72));
        }
        EXPECT_EQ(dev.textures.size(), 1u);
    }
    EXPECT_TRUE(dev.textures.empty()) << "the destructor frees the glyph texture";
}
