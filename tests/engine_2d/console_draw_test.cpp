// The console's drawing side on a recording device: render states, slide and text batches,
// and the 2D helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "RecordingVideodevice.h"
#include "shell/cmd.h"
#include "shell/console.h"
#include "shell/console_internal.h"
#include "vok/base/Localfile.h"
#include "vok/video/Draw2DCache.h"
#include "vok/video/Font.h"
#include "vok/video/Texture2D.h"

using vok::math::FloatRectangle;

namespace {

// Tests the console's drawing functions against a RecordingVideodevice, which keeps every call,
// every draw together with the states it ran in, and the state flags as they stand now. Each test
// starts from C_InitConsole on that device with the fixture background and font. The fixture puts
// the globals consoleVisible, consoleSlide and consoleScroll back afterwards, so no test sees
// another's slide or scroll. Checks read the recorder: the order of state switches, each batch's
// program, vertex count and positions, and the flags a call leaves set after it returns.
const std::string kBackground = std::string(VELTO_2D_FIXTURES) + "/red_green.jpg";

class ConsoleDraw : public ::testing::Test {
protected:
    void SetUp() override { init(kBackground, VELTO_FONT_FILE); }
    // Also runs at the start of every init and directly inside some tests: it shuts the console
    // down and restores the closed state, hidden with the slide at -0.5 and the scroll at 89.
    void TearDown() override {
        C_ShutdownConsole();
        consoleVisible = 0;
        consoleSlide = -0.5f;
        consoleScroll = 89;
    }
    void init(const std::string& background, const std::string& font) {
        // Shutting down any earlier console first lets init run again inside one test, as the
        // missing-file cases do once per case.
        TearDown();
        // Stdout is captured only around C_InitConsole, so initOutput holds just what init prints.
        testing::internal::CaptureStdout();
        C_InitConsole(&dev, background, font);
        initOutput = testing::internal::GetCapturedStdout();
        // Drops the calls that init recorded, so traces and counts start at the test's own calls;
        // the uploaded textures stay listed, which the init test relies on.
        dev.reset();
    }
    // The state switches and draws recorded, as "name args".
    std::vector<std::string> stateTrace() const {
        std::vector<std::string> out;
        for (const auto& c : dev.calls)
            if (c.name == "lighting" || c.name == "depthTest" || c.name == "blending" || c.name == "blendFunc" ||
                c.name == "drawUserPrimitives")
                out.push_back(c.name == "drawUserPrimitives" ? "draw" : c.name + " " + c.args);
        return out;
    }
    void expectStatesAfterCall(bool blending, int src, int dst, bool depthTest) {
        // Reads the flags as they stand after the tested call returned; lighting must be off in
        // every case.
        EXPECT_FALSE(dev.lightingOn);
        EXPECT_EQ(dev.blendingOn, blending);
        EXPECT_EQ(dev.blendSrc, src);
        EXPECT_EQ(dev.blendDst, dst);
        EXPECT_EQ(dev.depthTestOn, depthTest);
    }
    // Draws frames until the text shows; returns the number of frames drawn.
    int framesUntilText(int limit) {
        // Each frame starts from a cleared recorder and runs one C_DrawConsole, which also moves
        // the slide; a result of 51 means fifty frames drew no Text-program batch and the
        // fifty-first did.
        for (int frame = 1; frame <= limit; ++frame) {
            dev.reset();
            C_DrawConsole();
            for (const auto& d : dev.draws)
                if (d.program == vok::video::Program::Text) return frame;
        }
        return -1;
    }

    RecordingVideodevice dev;
    std::string initOutput;
};

}  // namespace

TEST_F(ConsoleDraw, InitLoadsEverythingAndSaysSoOnStdout) {
    EXPECT_EQ(initOutput, "--- C_InitConsole ---\n");
    EXPECT_EQ(consoleVideodevice, &dev);
    ASSERT_NE(consoleDraw2D, nullptr);
    EXPECT_TRUE(consoleDraw2D->isValid());
    EXPECT_EQ(consoleDraw2D->capacity(), 1000u);
    ASSERT_NE(consoleBackground, nullptr);
    EXPECT_EQ(consoleBackground->name(), kBackground);
    ASSERT_NE(consoleFont, nullptr);
    EXPECT_TRUE(consoleFont->isLoaded());
    // The background and the font's glyph texture are the two uploads; after shutdown the
    // recorder's texture list must be empty again.
    EXPECT_EQ(dev.textures.size(), 2u);
    C_ShutdownConsole();
    EXPECT_EQ(consoleDraw2D, nullptr);
    EXPECT_EQ(consoleFont, nullptr);
    EXPECT_EQ(consoleBackground, nullptr);
    EXPECT_TRUE(dev.textures.empty());
}

TEST_F(ConsoleDraw, DrawImageLeavesAdditiveBlendingOnAndDepthTestOff) {
    C_DrawImage(consoleBackground, nullptr, FloatRectangle(0.25f, 0.25f, 0.5f, 0.5f));
    ASSERT_EQ(dev.draws.size(), 1u);
    EXPECT_TRUE(dev.draws[0].blending);
    // Source and destination factor 1 and 1 is the additive pair, and these states stay set after
    // the call returns.
    EXPECT_EQ(dev.draws[0].blendSrc, 1);
    EXPECT_EQ(dev.draws[0].blendDst, 1);
    EXPECT_FALSE(dev.draws[0].depthTest);
    EXPECT_EQ(dev.draws[0].textures[0], consoleBackground->id());
    expectStatesAfterCall(true, 1, 1, false);

    dev.reset();
    // A null texture issues no draw.
    C_DrawImage(nullptr, nullptr, FloatRectangle(0, 0, 1, 1));
    EXPECT_TRUE(dev.draws.empty());
}

TEST_F(ConsoleDraw, DrawTextIsOneWhiteBatchAndLeavesBlendingOff) {
    C_DrawText("Click to continue...", FloatRectangle(0.1f, 0.8f, 0.8f, 0.1f));
    ASSERT_EQ(dev.draws.size(), 1u);
    const auto& d = dev.draws[0];
    EXPECT_EQ(d.program, vok::video::Program::Text);
    EXPECT_TRUE(d.blending);
    EXPECT_EQ(d.blendSrc, 6);
    EXPECT_EQ(d.blendDst, 7);
    EXPECT_FALSE(d.depthTest);
    // "Click to continue..." has 20 characters; leaving out its two spaces gives 18 quads, 108
    // vertices.
    EXPECT_EQ(d.count, 18u * 6) << "one quad per visible character";
    for (const auto& v : d.vertices) EXPECT_EQ(std::memcmp(v.color, "\xff\xff\xff\xff", 4), 0);
    expectStatesAfterCall(false, 6, 7, false);
}

TEST_F(ConsoleDraw, DrawConsoleSetsTheStatesAroundItsTwoBatches) {
    consoleVisible = 1;
    consoleSlide = 0.0f;  // fully open
    C_Print("hello\n");
    C_DrawConsole();
    // Unlit background with blending off, then factors 6 7 and blending on for the text, then
    // factors 1 0, blending off and the depth test back on.
    std::vector<std::string> want = {"lighting 0",      "depthTest 0", "blending 0", "draw", "blendFunc 6 7",
                                     "blending 1",      "draw",        "blendFunc 1 0", "blending 0",
                                     "depthTest 1"};
    EXPECT_EQ(stateTrace(), want);
    ASSERT_EQ(dev.draws.size(), 2u);
    EXPECT_EQ(dev.draws[0].program, vok::video::Program::Unlit);
    EXPECT_FALSE(dev.draws[0].blending);
    EXPECT_EQ(dev.draws[1].program, vok::video::Program::Text);
    expectStatesAfterCall(false, 1, 0, true);
}

TEST_F(ConsoleDraw, BackgroundIsTheLowerHalfOfThePictureAtTheSlide) {
    consoleSlide = -0.25f;
    C_DrawConsole();
    ASSERT_EQ(dev.draws.size(), 1u);
    // At slide -0.25 the quad runs from y -120 to 0 and out to x 646.4, and v spans 0.5 to 1, the
    // lower half of the picture.
    float y0 = 1e9f, y1 = -1e9f, x1 = 0, v0 = 1e9f, v1 = -1e9f;
    for (const auto& v : dev.draws[0].vertices) {
        y0 = std::min(y0, v.position[1]);
        y1 = std::max(y1, v.position[1]);
        x1 = std::max(x1, v.position[0]);
        v0 = std::min(v0, v.texcoord[1]);
        v1 = std::max(v1, v.texcoord[1]);
    }
    // The background is placed at the slide before the slide moves.
    EXPECT_NEAR(y0, -0.25f * 480, 0.01f);
    EXPECT_NEAR(y1, (-0.25f + 0.25f) * 480, 0.01f) << "height slide + 0.5";
    EXPECT_NEAR(x1, 1.01f * 640, 0.01f);
    EXPECT_FLOAT_EQ(v0, 0.5f);
    EXPECT_FLOAT_EQ(v1, 1.0f);
    // The console is hidden, so this one frame moves the slide up by 0.01.
    EXPECT_NEAR(consoleSlide, -0.26f, 1e-5f) << "closed: the slide moves up";
}

TEST_F(ConsoleDraw, TextShowsFromThe51stFrameAfterOpeningAndGoesAtClosing) {
    // Opening through the command line gives the same delay as the toggle: fifty frames without
    // text, then text on every open frame.
    C_ExecuteLine("tc");
    ASSERT_TRUE(C_IsConsoleOpen());
    EXPECT_EQ(framesUntilText(60), 51);
    EXPECT_EQ(framesUntilText(5), 1) << "stays while open";

    C_ExecuteLine("tc");
    // Closing drops the text at once; after these 60 frames the slide rests at -0.5, so a toggle
    // reopens from fully closed.
    EXPECT_EQ(framesUntilText(60), -1) << "hidden at once";
    EXPECT_FLOAT_EQ(consoleSlide, -0.5f);
    C_CmdToggleConsole();
    EXPECT_EQ(framesUntilText(60), 51) << "the same after a full close";
}

TEST_F(ConsoleDraw, ElevenFullLinesAreOneBatchAtTwentyPixelSteps) {
    // Each line is one letter repeated across every column, so every character is visible and
    // makes a quad.
    for (int i = 0; i < kConsoleShownLines; ++i) C_Print((std::string(kConsoleColumns, char('A' + i)) + "\n").c_str());
    consoleScroll = 88;  // the 11 full lines; line 99 is the empty current one
    consoleVisible = 1;
    consoleSlide = 0.0f;
    C_DrawConsole();
    ASSERT_EQ(dev.draws.size(), 2u);
    const auto& text = dev.draws[1];
    // All characters of all shown lines go into a single Text batch, six vertices each.
    EXPECT_EQ(text.count, unsigned(kConsoleShownLines * kConsoleColumns * 6));
    // Each character's quad lies on its line: baselines at 20, 40, ... 220.
    for (int line = 0; line < kConsoleShownLines; ++line) {
        const auto& v = text.vertices[std::size_t(line) * kConsoleColumns * 6 + 1];  // bottom-left of the first glyph
        EXPECT_NEAR(v.position[1], 20.0f * (line + 1), 1.0f) << line;
        EXPECT_NEAR(v.position[0], 10.0f, 3.0f) << line;
    }
}

TEST_F(ConsoleDraw, MissingBackgroundAndFontDrawWhatExists) {
    struct Case {
        const char* label;
        std::string background, font;
        std::size_t consoleDraws;  // with the console open
    } cases[] = {
        {"no background", "no/such.jpg", VELTO_FONT_FILE, 1},
        {"no font", kBackground, "no/such.ttf", 1},
        {"neither", "no/such.jpg", "no/such.ttf", 0},
        {"font file is a picture", kBackground, kBackground, 1},
    };
    // Per case, a missing background drops the background batch and a missing or unreadable font
    // drops the text batch, yet C_DrawConsole and C_DrawText leave the same states as with both
    // present.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        init(c.background, c.font);
        consoleVisible = 1;
        consoleSlide = 0.0f;
        C_Print("text\n");
        C_DrawConsole();
        EXPECT_EQ(dev.draws.size(), c.consoleDraws);
        expectStatesAfterCall(false, 1, 0, true);
        C_DrawText("text", FloatRectangle(0, 0, 1, 1));
        expectStatesAfterCall(false, 6, 7, false);
    }
}

TEST_F(ConsoleDraw, AnInvalidCacheOrNoDeviceDrawsNothingAndMovesTheSlide) {
    TearDown();
    // An invalid device makes the 2D cache invalid, and init stops there without loading
    // background or font.
    dev.valid = false;
    C_InitConsole(&dev, kBackground, VELTO_FONT_FILE);
    EXPECT_EQ(consoleBackground, nullptr) << "init stops at the invalid cache";
    EXPECT_EQ(consoleFont, nullptr);
    dev.reset();
    C_CmdToggleConsole();
    // With the console toggled open, the slide still climbs by 0.01 a frame from -0.5 to about 0,
    // though nothing is drawn.
    for (int i = 0; i < 60; ++i) C_DrawConsole();
    C_DrawText("x", FloatRectangle(0, 0, 1, 1));
    C_DrawImage(nullptr, nullptr, FloatRectangle(0, 0, 1, 1));
    EXPECT_TRUE(dev.draws.empty());
    EXPECT_GE(consoleSlide, -0.01f);

    TearDown();
    // With no device at all the draw calls return without drawing, and C_LoadImage gives null.
    C_InitConsole(nullptr, kBackground, VELTO_FONT_FILE);
    C_DrawConsole();
    C_DrawText("x", FloatRectangle(0, 0, 1, 1));
    vok::base::Localfile file(kBackground, "rb");
    EXPECT_EQ(C_LoadImage(file), nullptr);
}

TEST_F(ConsoleDraw, LoadImageGivesTheCallerAGenericTexture) {
    vok::base::Localfile file(kBackground, "rb");
    ASSERT_TRUE(file.streamIsOk());
    // The caller owns the returned texture and must delete it; the fixture picture is 8 pixels
    // wide.
    vok::video::Texture2D* tex = C_LoadImage(file);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->name(), "generic_image");
    EXPECT_EQ(tex->width(), 8u);
    delete tex;
    vok::base::Localfile missing("no/such/picture.tga", "rb");
    EXPECT_EQ(C_LoadImage(missing), nullptr);
}
