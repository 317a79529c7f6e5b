// Key bindings, key dispatch and the key names of the US fallback (no SDL video).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConsoleDouble.h"
#include "shell/cmd.h"
#include "shell/keynames.h"
#include "shell/keys_internal.h"
#include "vok/base/Log.h"
#include "vok/base/Streamable.h"

namespace {

// Records "run" and the executed line's tokens.
void recordCommand() {
    // Tokens start at argv 0, the command name, so pressing a "+jump" key records "run +jump".
    std::string line = "run";
    for (int i = 0; i < C_Argc(); ++i) line += " " + C_Argv(i).STLstring();
    consoleDouble.events.push_back(line);
}

// Like the console's toggle: records, then closes the console.
void recordToggle() {
    // Closing the console here matters: it lets the OpenConsole test see later presses run their
    // bindings again.
    consoleDouble.events.push_back("run toggle_console");
    consoleDouble.open = false;
}

constexpr int kW = 0x11, kSpace = 0x39, kM = 0x32, kOe = 0x27, kF3 = 0x3D;

// SetUp empties the bindings, registers recording handlers under the names the tests bind, and
// only then clears the recorded events. TearDown restores the log stream, because tests point it
// at a local MemStreamable that goes out of scope.
class KeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        K_Init();
        for (const char* name : {"+jump", "+forward", "menu", "testbox", "wireframe"})
            C_AddCommand(name, recordCommand);
        C_AddCommand("toggle_console", recordToggle);
        consoleDouble.reset();
    }
    void TearDown() override { vok::base::resetLogstream(); }

    using Events = std::vector<std::string>;
    Events& events() { return consoleDouble.events; }
};

// Each name is checked both through K_PlatformKeyName and directly in the keyNames table, so
// without SDL video the names come from that table. Gaps such as 0x00, 0x55, 0x7F, 0x80 and 0xFF
// have empty names, and -1 and 256 give empty strings.
TEST_F(KeysTest, FallbackNamesAreThoseOfAUsLayout) {
    const struct { int scancode; const char* name; } cases[] = {
        {0x01, "Esc"},  {0x02, "1"},     {0x0B, "0"},     {0x0E, "Backspace"}, {0x10, "q"},
        {kW, "w"},      {0x1C, "Enter"}, {0x1D, "Ctrl"},  {kOe, ";"},          {0x28, "'"},
        {0x29, "`"},    {0x2A, "Shift"}, {0x2B, "\\"},    {kSpace, "Space"},   {0x3A, "Caps Lock"},
        {0x3B, "F1"},   {0x44, "F10"},   {0x45, "Num Lock"}, {0x46, "Scroll Lock"}, {0x47, "Num 7"},
        {0x53, "Num Del"}, {0x57, "F11"}, {0x58, "F12"},  {0xC8, "Up"},        {0xD3, "Delete"},
        {0x00, ""},     {0x55, ""},      {0x7F, ""},      {0x80, ""},          {0xFF, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(K_PlatformKeyName(c.scancode), c.name) << "scancode " << c.scancode;
        EXPECT_STREQ(keyNames[c.scancode], c.name) << "scancode " << c.scancode;
    }
    EXPECT_EQ(K_PlatformKeyName(-1), "");
    EXPECT_EQ(K_PlatformKeyName(256), "");
}

// scancodeKeyCodes gives the code passed to C_KeyEvent. Most typing keys give their ASCII
// character; Backspace gives 127, Tab 9 and Enter 13; modifiers and function keys give 128 or
// higher, and many slots give 32.
TEST_F(KeysTest, KeyCodeTableSpotChecks) {
    const struct { int scancode; int code; } cases[] = {
        {0, 32},    {1, 27},    {2, '1'},   {11, '0'},  {12, '-'},  {13, '='},  {14, 127},
        {15, 9},    {16, 'q'},  {25, 'p'},  {26, '['},  {27, ']'},  {28, 13},   {29, 133},
        {30, 'a'},  {38, 'l'},  {39, ';'},  {40, '\''}, {41, '`'},  {42, 134},  {43, '\\'},
        {44, 'z'},  {50, 'm'},  {53, '/'},  {54, 134},  {55, '*'},  {56, 132},  {57, 32},
        {58, 32},   {59, 135},  {68, 144},  {69, 32},   {71, 160},  {74, 173},  {78, 174},
        {81, 168},  {82, 170},  {83, 171},  {84, 32},   {87, 145},  {88, 146},  {96, 169},
        {97, 133},  {99, 146},  {101, 255}, {103, 128}, {105, 130}, {107, 152}, {108, 129},
        {111, 148}, {112, 32},  {119, 255}, {127, 32},
    };
    for (const auto& c : cases) EXPECT_EQ(scancodeKeyCodes[c.scancode], c.code) << "scancode " << c.scancode;
    // No scancode gives '+' or '#', the codes the console uses to scroll, so a key press can never
    // scroll the console by typing.
    for (int sc = 0; sc < kNumConsoleKeyCodes; ++sc) {
        EXPECT_NE(scancodeKeyCodes[sc], '+') << sc;
        EXPECT_NE(scancodeKeyCodes[sc], '#') << sc;
    }
}

// Key names match without regard to case, and the command tokens are joined with single spaces no
// matter how many spaces the line had. Binding the same key again replaces its command.
TEST_F(KeysTest, BindMatchesNamesWithoutRegardToCaseAndJoinsTokens) {
    C_ExecuteLine("bind W   +forward");
    EXPECT_EQ(keyBindings[kW], "+forward");
    C_ExecuteLine("bind space say   hello  world");
    EXPECT_EQ(keyBindings[kSpace], "say hello world");
    C_ExecuteLine("bind SPACE +jump");
    EXPECT_EQ(keyBindings[kSpace], "+jump");
}

// Binding itself runs nothing, so the events list stays empty.
TEST_F(KeysTest, GermanKeyNamesBindNothingOnAUsLayout) {
    C_ExecuteLine("bind \xF6 toggle_console");
    C_ExecuteLine("bind LEER +jump");
    for (int sc = 0; sc < kNumScancodes; ++sc) EXPECT_EQ(keyBindings[sc], "") << sc;
    EXPECT_TRUE(events().empty());
}

// Both a line with one key and no command and a bare "bind" write the usage line and bind nothing.
TEST_F(KeysTest, BindWithTooFewTokensWritesTheUsageLine) {
    vok::base::MemStreamable log;
    vok::base::logstream(log);
    C_ExecuteLine("bind w");
    C_ExecuteLine("bind");
    const auto& bytes = log.data();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "Usage: bind key command\nUsage: bind key command\n");
    EXPECT_EQ(keyBindings[kW], "");
}

TEST_F(KeysTest, K_InitEmptiesTheBindings) {
    C_ExecuteLine("bind w +forward");
    K_Init();
    EXPECT_EQ(keyBindings[kW], "");
}

// A press first passes the key's console code (scancode 57 gives 32), then runs the binding. A
// release sends no key code and runs the binding with its "+" turned into "-".
TEST_F(KeysTest, HeldActionRunsPlusOnPressAndMinusOnRelease) {
    C_ExecuteLine("bind space +jump");
    K_Event(kSpace, true);
    K_Event(kSpace, false);
    EXPECT_EQ(events(), (Events{"key 32", "run +jump", "run -jump"}));
}

// A leading "-" in the binding is treated like "+": the press runs "+forward" and the release runs
// "-forward".
TEST_F(KeysTest, MinusBindingRunsLikeAPlusBinding) {
    C_ExecuteLine("bind w -forward");
    K_Event(kW, true);
    K_Event(kW, false);
    EXPECT_EQ(events(), (Events{"key 119", "run +forward", "run -forward"}));
}

// Releases of plain bindings record nothing. F3 is scancode 61, and since 59 gives 135, 61 gives
// "key 137".
TEST_F(KeysTest, PlainBindingRunsOnPressOnly) {
    C_ExecuteLine("bind m menu");
    C_ExecuteLine("bind F3 wireframe");
    K_Event(kM, true);
    K_Event(kM, false);
    K_Event(kF3, true);
    K_Event(kF3, false);
    EXPECT_EQ(events(), (Events{"key 109", "run menu", "key 137", "run wireframe"}));
}

// Scancode 0x2C gives 'z' (122) and has no binding, so nothing is run.
TEST_F(KeysTest, UnboundKeyOnlyTypes) {
    K_Event(0x2C, true);
    K_Event(0x2C, false);
    EXPECT_EQ(events(), (Events{"key 122"}));
}

// While the console is open, bindings are skipped and only the key code is typed. The one
// exception is a binding that is exactly "toggle_console", which runs after its character (59) has
// been typed. Once that closes the console, the release records nothing and M runs "menu" again.
TEST_F(KeysTest, OpenConsoleOnlyTypesButToggleConsoleStillRuns) {
    C_ExecuteLine("bind ; toggle_console");
    C_ExecuteLine("bind space +jump");
    C_ExecuteLine("bind m menu");
    consoleDouble.open = true;
    K_Event(kSpace, true);
    K_Event(kSpace, false);
    K_Event(kM, true);
    K_Event(kOe, true);  // types ';', then closes the console
    EXPECT_FALSE(consoleDouble.open);
    K_Event(kOe, false);
    K_Event(kM, true);
    EXPECT_EQ(events(), (Events{"key 32", "key 109", "key 59", "run toggle_console", "key 109", "run menu"}));
}

// The exception needs the whole binding to equal "toggle_console", so a longer binding only types.
TEST_F(KeysTest, BindingThatOnlyStartsWithToggleConsoleDoesNotRunWhileOpen) {
    C_ExecuteLine("bind m toggle_console now");
    consoleDouble.open = true;
    K_Event(kM, true);
    EXPECT_EQ(events(), (Events{"key 109"}));
}

// Scancode 0xC8 gives no key code to the console, yet its binding runs on press and release as
// usual.
TEST_F(KeysTest, ExtendedScancodesBindButGiveTheConsoleNothing) {
    C_ExecuteLine("bind up +forward");
    EXPECT_EQ(keyBindings[0xC8], "+forward");
    K_Event(0xC8, true);
    K_Event(0xC8, false);
    EXPECT_EQ(events(), (Events{"run +forward", "run -forward"}));
}

// Every binding is set, yet negative scancodes and scancodes of 256 or more record nothing, so
// they are rejected before either the console or the bindings are looked up.
TEST_F(KeysTest, ScancodesOutsideTheTableAreIgnored) {
    for (auto& binding : keyBindings) binding = "+jump";
    for (int sc : {-1, -256, 256, 1000, 1 << 30}) {
        K_Event(sc, true);
        K_Event(sc, false);
    }
    EXPECT_TRUE(events().empty());
}

}  // namespace
