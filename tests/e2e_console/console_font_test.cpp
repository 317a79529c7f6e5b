// The console font that the build places in the run folder, loaded as the console loads it (size
// 20 at 72 dots per inch): a glyph for every character the console shows, and a full line of
// ordinary text inside a 640-pixel window.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RecordingVideodevice.h"
#include "vok/base/Cp1252.h"
#include "vok/base/Localfile.h"
#include "vok/video/Draw2DCache.h"
#include "vok/video/Font.h"

using namespace vok::video;

namespace {

class ConsoleFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ifstream in(VELTO_CONSOLE_FONT, std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty()) << VELTO_CONSOLE_FONT << " is missing";
        ASSERT_TRUE(Font::initFontsystem());
        vok::base::MemStreamable file(bytes);
        ASSERT_TRUE(font.load(file, 20, nullptr, 72, 72));
    }

    RecordingVideodevice dev;
    Draw2DCache cache{dev, 1000};
    Font font{cache};
};

TEST_F(ConsoleFontTest, EveryPrintableWindows1252CharacterHasAGlyph) {
    // A character without a glyph is skipped and takes no width.
    for (unsigned c = 0x20; c <= 0xFF; ++c) {
        if (c == 0x7F || !vok::base::cp1252ToUnicode(static_cast<unsigned char>(c))) continue;
        SCOPED_TRACE(c);
        EXPECT_GT(font.textWidth(std::string(1, static_cast<char>(c))), 0.0f);
    }
}

TEST_F(ConsoleFontTest, AFullConsoleLineFitsTheWindow) {
    // Lines of 76 characters, drawn from x 10: a typed one after its prompt, and output.
    for (const char* line : {"#a long line of plain words must fit on the console from the left to the end",
                             "outputlinesshowthewholetextfromthelefttotherightend: no such command or cvar"}) {
        SCOPED_TRACE(line);
        ASSERT_EQ(std::string(line).size(), 76u);
        EXPECT_LE(10 + font.textWidth(line), 640.0f);
    }
}

}  // namespace
