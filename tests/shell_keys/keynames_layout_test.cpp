// Key names from the X server's keyboard layout, through SDL's video subsystem. Run by
// tests/with_xvnc.sh (VELTO_EXPECT_LAYOUT=de or ru) and under Xvfb (VELTO_EXPECT_LAYOUT=us).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "ConsoleDouble.h"
#include "shell/cmd.h"
#include "shell/keynames.h"
#include "shell/keys.h"

namespace {

class LayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    static void TearDownTestSuite() { SDL_Quit(); }

    static std::string expected() {
        const char* e = std::getenv("VELTO_EXPECT_LAYOUT");
        return e ? e : "";
    }
};

TEST_F(LayoutTest, GermanLayoutNames) {
    if (expected() != "de") GTEST_SKIP() << "not a German layout run";
    const struct { int scancode; const char* name; } cases[] = {
        {0x27, "\xF6"}, {0x28, "\xE4"}, {0x1A, "\xFC"}, {0x0C, "\xDF"}, {0x15, "z"}, {0x2C, "y"},
        {0x39, "LEER"}, {0x1C, "EINGABE"}, {0x0E, "R\xDC" "CKTASTE"}, {0x1D, "STRG"},
        {0x2A, "UMSCHALT"}, {0x3A, "FESTSTELL"}, {0x3D, "F3"}, {0x47, "7 (ZEHNERTASTATUR)"},
        {0x56, "<"}, {0x29, "^"}, {0x0D, "\xB4"}, {0x1B, "+"}, {0x2B, "#"},
    };
    for (const auto& c : cases) EXPECT_EQ(K_PlatformKeyName(c.scancode), c.name) << "scancode " << c.scancode;
}

TEST_F(LayoutTest, GermanDefaultBindingsBind) {
    if (expected() != "de") GTEST_SKIP() << "not a German layout run";
    K_Init();
    C_ExecuteLine("bind \xF6 toggle_console");
    C_ExecuteLine("bind LEER +jump");
    C_ExecuteLine("bind space +back");
    EXPECT_EQ(keyBindings[0x27], "toggle_console");
    EXPECT_EQ(keyBindings[0x39], "+jump");
}

TEST_F(LayoutTest, UsLayoutNames) {
    if (expected() != "us") GTEST_SKIP() << "not a US layout run";
    const struct { int scancode; const char* name; } cases[] = {
        {0x27, ";"}, {0x15, "y"}, {0x11, "w"}, {0x39, "Space"}, {0x1C, "Enter"}, {0x47, "Num 7"},
    };
    for (const auto& c : cases) EXPECT_EQ(K_PlatformKeyName(c.scancode), c.name) << "scancode " << c.scancode;

    K_Init();
    C_ExecuteLine("bind \xF6 toggle_console");
    C_ExecuteLine("bind LEER +jump");
    for (int sc = 0; sc < kNumScancodes; ++sc) EXPECT_EQ(keyBindings[sc], "") << sc;
    C_ExecuteLine("bind space +jump");
    EXPECT_EQ(keyBindings[0x39], "+jump");
}

TEST_F(LayoutTest, CharactersOutsideTheCodePageHaveNoName) {
    if (expected() != "ru") GTEST_SKIP() << "not a Russian layout run";
    EXPECT_EQ(K_PlatformKeyName(0x10), "");  // Cyrillic short i
    EXPECT_EQ(K_PlatformKeyName(0x02), "1");
    EXPECT_EQ(K_PlatformKeyName(0x39), "Space");
}

}  // namespace
