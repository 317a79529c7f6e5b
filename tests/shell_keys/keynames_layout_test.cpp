// Key names from the X server's keyboard layout, through SDL's video subsystem. Run by
// tests/with_xvnc.sh (VELTO_EXPECT_LAYOUT=de, fr, se, ch or ru) and under Xvfb
// (VELTO_EXPECT_LAYOUT=us).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "ConsoleDouble.h"
#include "shell/cmd.h"
#include "shell/keynames.h"
#include "shell/keys_internal.h"

namespace {

// SDL video is started once for the whole suite so that K_PlatformKeyName can read the X server's
// layout. Every test skips unless VELTO_EXPECT_LAYOUT names its layout, so with the variable unset
// every test skips.
class LayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    static void TearDownTestSuite() { SDL_Quit(); }

    static std::string expected() {
        const char* e = std::getenv("VELTO_EXPECT_LAYOUT");
        return e ? e : "";
    }
};

// A scancode paired with the name K_PlatformKeyName should give for it under one layout.
struct KeyName {
    int scancode;
    const char* name;
};

// The main block: Escape, the typing block with its modifiers and the key beside the left
// Shift; then a function key and a keypad key.
const KeyName kGermanNames[] = {
    {0x01, "ESC"}, {0x02, "1"}, {0x03, "2"}, {0x04, "3"}, {0x05, "4"}, {0x06, "5"}, {0x07, "6"},
    {0x08, "7"}, {0x09, "8"}, {0x0A, "9"}, {0x0B, "0"}, {0x0C, "\xDF"}, {0x0D, "\xB4"},
    {0x0E, "R\xDC" "CKTASTE"}, {0x0F, "TAB"}, {0x10, "q"}, {0x11, "w"}, {0x12, "e"}, {0x13, "r"},
    {0x14, "t"}, {0x15, "z"}, {0x16, "u"}, {0x17, "i"}, {0x18, "o"}, {0x19, "p"}, {0x1A, "\xFC"},
    {0x1B, "+"}, {0x1C, "EINGABE"}, {0x1D, "STRG"}, {0x1E, "a"}, {0x1F, "s"}, {0x20, "d"},
    {0x21, "f"}, {0x22, "g"}, {0x23, "h"}, {0x24, "j"}, {0x25, "k"}, {0x26, "l"}, {0x27, "\xF6"},
    {0x28, "\xE4"}, {0x29, "^"}, {0x2A, "UMSCHALT"}, {0x2B, "#"}, {0x2C, "y"}, {0x2D, "x"},
    {0x2E, "c"}, {0x2F, "v"}, {0x30, "b"}, {0x31, "n"}, {0x32, "m"}, {0x33, ","}, {0x34, "."},
    {0x35, "-"}, {0x36, "UMSCHALT RECHTS"}, {0x38, "ALT"}, {0x39, "LEER"}, {0x3A, "FESTSTELL"},
    {0x56, "<"}, {0x3D, "F3"}, {0x47, "7 (ZEHNERTASTATUR)"},
};

// It covers the same scancodes in the same order as kGermanNames, including 0x56 and leaving out
// 0x37.
const KeyName kUsNames[] = {
    {0x01, "Esc"}, {0x02, "1"}, {0x03, "2"}, {0x04, "3"}, {0x05, "4"}, {0x06, "5"}, {0x07, "6"},
    {0x08, "7"}, {0x09, "8"}, {0x0A, "9"}, {0x0B, "0"}, {0x0C, "-"}, {0x0D, "="},
    {0x0E, "Backspace"}, {0x0F, "Tab"}, {0x10, "q"}, {0x11, "w"}, {0x12, "e"}, {0x13, "r"},
    {0x14, "t"}, {0x15, "y"}, {0x16, "u"}, {0x17, "i"}, {0x18, "o"}, {0x19, "p"}, {0x1A, "["},
    {0x1B, "]"}, {0x1C, "Enter"}, {0x1D, "Ctrl"}, {0x1E, "a"}, {0x1F, "s"}, {0x20, "d"},
    {0x21, "f"}, {0x22, "g"}, {0x23, "h"}, {0x24, "j"}, {0x25, "k"}, {0x26, "l"}, {0x27, ";"},
    {0x28, "'"}, {0x29, "`"}, {0x2A, "Shift"}, {0x2B, "\\"}, {0x2C, "z"}, {0x2D, "x"},
    {0x2E, "c"}, {0x2F, "v"}, {0x30, "b"}, {0x31, "n"}, {0x32, "m"}, {0x33, ","}, {0x34, "."},
    {0x35, "/"}, {0x36, "Right Shift"}, {0x38, "Alt"}, {0x39, "Space"}, {0x3A, "Caps Lock"},
    {0x56, "<"}, {0x3D, "F3"}, {0x47, "Num 7"},
};

// Keys that a layout makes dead, named by the accent that the key shows.
const struct {
    // The layout field is compared with expected(), and one layout can have several rows.
    const char* layout;
    int scancode;
    const char* name;
} kDeadKeys[] = {
    {"de", 0x29, "^"}, {"de", 0x0D, "\xB4"}, {"fr", 0x1A, "^"},    {"se", 0x0D, "\xB4"},
    {"se", 0x1B, "\xA8"}, {"ch", 0x0D, "^"},  {"ch", 0x1B, "\xA8"},
};

// The scan covers 0x01 to 0x3A and then 0x56. The ru run is left out because some of its keys have
// no name, as the last test shows for 0x10.
TEST_F(LayoutTest, EveryKeyOfTheMainBlockHasAName) {
    const std::string layout = expected();
    if (layout != "de" && layout != "us" && layout != "fr" && layout != "se" && layout != "ch")
        GTEST_SKIP() << "not a layout with a complete main block";
    for (int sc = 0x01; sc <= 0x3A; ++sc) {
        if (sc == 0x37) continue;  // keypad *
        EXPECT_NE(K_PlatformKeyName(sc), "") << "scancode " << sc;
    }
    EXPECT_NE(K_PlatformKeyName(0x56), "");
}

TEST_F(LayoutTest, GermanAndUsNames) {
    const std::string layout = expected();
    if (layout != "de" && layout != "us") GTEST_SKIP() << "not a German or US layout run";
    // The generic lambda takes either array by reference, so the range-for keeps the array's
    // length.
    const auto check = [](const auto& table) {
        for (const KeyName& k : table) EXPECT_EQ(K_PlatformKeyName(k.scancode), k.name) << "scancode " << k.scancode;
    };
    if (layout == "de") check(kGermanNames);
    else check(kUsNames);
}

// Only rows for the running layout are checked. us and ru have none, so those runs skip.
TEST_F(LayoutTest, DeadKeysAreNamedByTheirAccent) {
    int checked = 0;
    for (const auto& d : kDeadKeys) {
        if (expected() != d.layout) continue;
        EXPECT_EQ(K_PlatformKeyName(d.scancode), d.name) << "scancode " << d.scancode;
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "a layout without dead keys";
}

// K_Init empties the bindings first. On this layout the first two names select scancodes 0x27 and
// 0x39. "space" names no key here, so the third bind fails and 0x39 keeps "+jump".
TEST_F(LayoutTest, GermanDefaultBindingsBind) {
    if (expected() != "de") GTEST_SKIP() << "not a German layout run";
    K_Init();
    C_ExecuteLine("bind \xF6 toggle_console");
    C_ExecuteLine("bind LEER +jump");
    C_ExecuteLine("bind space +back");
    EXPECT_EQ(keyBindings[0x27], "toggle_console");
    EXPECT_EQ(keyBindings[0x39], "+jump");
}

// Neither name exists on a US layout, so every binding stays empty. "space" matches the "Space"
// key without regard to case.
TEST_F(LayoutTest, UsDefaultBindingsBindNothing) {
    if (expected() != "us") GTEST_SKIP() << "not a US layout run";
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
