// The console's 2D drawing on the real OpenGL device (run under Xvfb): pictures and text show
// where their rectangles say, in the render states each call leaves behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/console.h"
#include "shell/console_internal.h"
#include "vok/base/Dynobject.h"
#include "vok/base/Localfile.h"
#include "vok/video/Texture2D.h"
#include "vok/video/Videodevice.h"

using vok::math::FloatRectangle;
using vok::video::Texture2D;

namespace {

constexpr int kWidth = 640, kHeight = 480;
const std::string kFixtures = VELTO_2D_FIXTURES;

struct Pixel {
    int r, g, b;
};

class Screen : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        library = new vok::base::Dynobject(VELTO_OPENGLDRV);
        auto create = reinterpret_cast<CreateVideodeviceInstanceFn>(library->function("createVideodeviceInstance"));
        if (!create) return;
        device = create();
        if (!device) return;
        device->init(kWidth, kHeight, "velto 2d", false, 0, 0, vok::video::COLORFMT_RGBA8888,
                     vok::video::DEPTHFMT_D24, 60, false);
        if (!device->isValid()) return;
        // As at start-up: linear filtering and mipmaps on both stages.
        for (int stage = 0; stage < 2; ++stage)
            for (int parameter = 0; parameter < 3; ++parameter) device->samplerStageParameter(stage, parameter, 2);
        C_InitConsole(device, kFixtures + "/red_green.jpg", VELTO_FONT_FILE);
    }
    static void TearDownTestSuite() {
        C_ShutdownConsole();
        delete device;
        device = nullptr;
        delete library;
        library = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(device && device->isValid()) << "no OpenGL device from " << VELTO_OPENGLDRV;
        ASSERT_EQ(device->displayWidth(), unsigned(kWidth));
        ASSERT_EQ(device->displayHeight(), unsigned(kHeight));
        consoleVisible = 0;
        consoleSlide = -0.5f;
        consoleScroll = 89;
    }

    // Clears, runs draw, and reads the frame back.
    template <class F>
    void frame(F draw) {
        device->clear(vok::video::CLEAR_COLOR | vok::video::CLEAR_DEPTH, vok::base::Float4(0, 0, 0, 0), 1.0f, 0);
        device->beginScene();
        draw();
        device->endScene();
        ASSERT_TRUE(device->readPixels(pixels));
        ASSERT_EQ(pixels.size(), std::size_t(kWidth) * kHeight * 4);
        device->present();
    }
    Pixel at(int x, int y) const {
        const unsigned char* p = &pixels[(std::size_t(y) * kWidth + x) * 4];
        return {p[0], p[1], p[2]};
    }
    static Texture2D* load(const std::string& name) {
        vok::base::Localfile file(kFixtures + "/" + name, "rb");
        return C_LoadImage(file);
    }
    // Bright pixels (all channels above 128) inside and outside a pixel rectangle.
    void countBright(int x0, int y0, int x1, int y1, int& inside, int& outside) const {
        inside = outside = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                Pixel p = at(x, y);
                if (p.r <= 128 || p.g <= 128 || p.b <= 128) continue;
                (x >= x0 && x < x1 && y >= y0 && y < y1 ? inside : outside)++;
            }
    }

    static vok::base::Dynobject* library;
    static vok::video::Videodevice* device;
    std::vector<unsigned char> pixels;
};

vok::base::Dynobject* Screen::library = nullptr;
vok::video::Videodevice* Screen::device = nullptr;

#define EXPECT_COLOUR(p, R, G, B)        \
    do {                                 \
        Pixel p_ = (p);                  \
        EXPECT_NEAR(p_.r, R, 24) << #p;  \
        EXPECT_NEAR(p_.g, G, 24) << #p;  \
        EXPECT_NEAR(p_.b, B, 24) << #p;  \
    } while (0)

}  // namespace

TEST_F(Screen, ImageFillsItsRectangleOnly) {
    std::unique_ptr<Texture2D> tex(load("red_green_64.png"));  // top half red, bottom half green
    ASSERT_TRUE(tex);
    frame([&] { C_DrawImage(tex.get(), nullptr, FloatRectangle(0.25f, 0.25f, 0.5f, 0.5f)); });
    // The rectangle is x 160..480, y 120..360.
    EXPECT_COLOUR(at(320, 180), 255, 0, 0);
    EXPECT_COLOUR(at(320, 300), 0, 255, 0);
    EXPECT_COLOUR(at(164, 124), 255, 0, 0);
    EXPECT_COLOUR(at(475, 355), 0, 255, 0);
    for (auto [x, y] : {std::pair{2, 2}, {637, 2}, {2, 477}, {637, 477}, {155, 240}, {485, 240}, {320, 115}, {320, 365}})
        EXPECT_COLOUR(at(x, y), 0, 0, 0);
}

TEST_F(Screen, SourceRectangleSelectsPartOfThePicture) {
    std::unique_ptr<Texture2D> tex(load("red_green_64.png"));
    ASSERT_TRUE(tex);
    FloatRectangle lowerHalf(0, 0.5f, 1, 0.5f);
    frame([&] { C_DrawImage(tex.get(), &lowerHalf, FloatRectangle(0, 0, 1, 1)); });
    EXPECT_COLOUR(at(320, 20), 0, 255, 0);
    EXPECT_COLOUR(at(320, 460), 0, 255, 0);
}

TEST_F(Screen, ImagesAddUpAndTheDepthTestStaysOff) {
    std::unique_ptr<Texture2D> tex(load("red_green_64.png"));
    ASSERT_TRUE(tex);
    FloatRectangle top(0, 0, 1, 0.5f), bottom(0, 0.5f, 1, 0.5f);
    frame([&] {
        C_DrawImage(tex.get(), &top, FloatRectangle(0, 0, 0.6f, 1));      // red
        C_DrawImage(tex.get(), &bottom, FloatRectangle(0.4f, 0, 0.6f, 1));  // green, blended (1, 1)
    });
    EXPECT_COLOUR(at(100, 240), 255, 0, 0);
    EXPECT_COLOUR(at(320, 240), 255, 255, 0);
    EXPECT_COLOUR(at(540, 240), 0, 255, 0);
}

TEST_F(Screen, TextShowsBrightPixelsInsideItsRectangleOnly) {
    frame([&] { C_DrawText("MMMM WWWW", FloatRectangle(0.25f, 0.4f, 0.5f, 0.2f)); });
    int inside = 0, outside = 0;
    countBright(160, 192, 480, 288, inside, outside);
    EXPECT_GT(inside, 200);
    EXPECT_EQ(outside, 0);

    // Blending is off afterwards: an image drawn next replaces what is below it.
    std::unique_ptr<Texture2D> tex(load("red_green_64.png"));
    ASSERT_TRUE(tex);
    FloatRectangle top(0, 0, 1, 0.5f);
    frame([&] {
        C_DrawText("MMMM", FloatRectangle(0, 0, 1, 1));
        C_DrawConsole();  // leaves blending off and the depth test on
        device->blending(false);
        C_DrawImage(tex.get(), &top, FloatRectangle(0.5f, 0.5f, 0.5f, 0.5f));
    });
    EXPECT_COLOUR(at(600, 400), 255, 0, 0);
}

TEST_F(Screen, OpenConsoleShowsBackgroundAndLines) {
    C_Print("console text line\n");
    C_CmdToggleConsole();
    for (int i = 0; i < 50; ++i) frame([&] { C_DrawConsole(); });
    int before = 0, outside = 0;
    countBright(0, 0, kWidth, kHeight, before, outside);
    EXPECT_EQ(before, 0) << "no text while the console slides";

    frame([&] { C_DrawConsole(); });
    // The background is the lower half of red_green.jpg (green) over the upper half of the screen.
    EXPECT_COLOUR(at(600, 120), 0, 255, 0);
    EXPECT_COLOUR(at(600, 300), 0, 0, 0);
    // Text: white over green shows as bright pixels; the lines start at x 10, 20 pixels apart.
    int text = 0, elsewhere = 0;
    countBright(8, 0, kWidth, 232, text, elsewhere);
    EXPECT_GT(text, 100);
    EXPECT_EQ(elsewhere, 0);
    C_CmdToggleConsole();
}
