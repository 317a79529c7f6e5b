// The console's text side: output lines, the line editor, the toggle and the slide.
#include <gtest/gtest.h>

#include <string>

#include "shell/console.h"
#include "shell_test_util.h"

namespace {

// SetUp clears the cvar table and then all of the console's global text state (lines, input,
// column, scroll 89, slide -0.5) before each test, so nothing typed or printed in one test shows
// up in the next.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearCvars();
        resetConsoleText();
        C_ResetConsoleText();
    }

    // Each character is cast to unsigned char first, so bytes above 127 arrive as codes 128 to 255
    // rather than as negative values, which the editor ignores.
    static void type(const std::string& text) {
        for (char c : text) C_KeyEvent(static_cast<unsigned char>(c));
    }
    // The ASSERT in this void helper only returns from the helper, so a test goes on after a
    // failed open but still counts as failed.
    static void open() {
        C_ExecuteLine("tc");
        ASSERT_TRUE(C_IsConsoleOpen());
    }
};

// These values are the ones resetConsoleText sets. Indices -1 and 100 give empty strings, so
// readable lines run from 0 to 99.
TEST_F(ConsoleTest, StartsClosedWithItsInitialState) {
    EXPECT_FALSE(C_IsConsoleOpen());
    EXPECT_EQ(consoleScroll, 89);
    EXPECT_EQ(consoleSlide, -0.5f);
    EXPECT_EQ(consoleCursorChar, '_');
    EXPECT_EQ(consoleDraw2D, nullptr);
    EXPECT_EQ(consoleFont, nullptr);
    EXPECT_EQ(consoleBackground, nullptr);
    EXPECT_EQ(consoleVideodevice, nullptr);
    EXPECT_EQ(C_ConsoleLine(-1), std::string());
    EXPECT_EQ(C_ConsoleLine(100), std::string());
}

TEST_F(ConsoleTest, FullLineDropsTheNextCharacter) {
    std::string text;
    for (int i = 0; i < 80; ++i) text.push_back(static_cast<char>('A' + i % 26));
    C_Print(text.c_str());
    EXPECT_EQ(line(98), text.substr(0, 76));
    EXPECT_EQ(line(99), text.substr(77));  // characters 78 to 80
    EXPECT_EQ(consoleColumn, 3);

    // Each of the three line feeds scrolls the buffer by one line, so the partial line with "ab"
    // appended ends up at 99 - 3 = 96.
    C_Print("ab\ncd\n\n");
    EXPECT_EQ(line(96), text.substr(77) + "ab");
    EXPECT_EQ(line(97), "cd");
    EXPECT_EQ(line(98), "");
    EXPECT_EQ(line(99), "");
}

TEST_F(ConsoleTest, OldestLineScrollsAway) {
    for (int i = 0; i < 150; ++i) C_Printf("line %d\n", i);
    EXPECT_EQ(line(0), "line 51");
    EXPECT_EQ(line(98), "line 149");
}

TEST_F(ConsoleTest, PrintfCutsLongTextAt1023Characters) {
    const std::string text(5000, 'z');
    C_Printf("%s", text.c_str());
    // 1023 characters: 13 full lines of 76 each eat one dropped character, 22 remain.
    for (int i = 86; i < 99; ++i) EXPECT_EQ(line(i).size(), 76u) << i;
    EXPECT_EQ(line(85), "");
    EXPECT_EQ(line(99), std::string(22, 'z'));
}

// The prompt line is "#", then the input, then consoleCursorChar. Code 127 deletes the last typed
// character from consoleInput, and consoleInput never holds the prompt.
TEST_F(ConsoleTest, OpeningShowsPromptAndTypingEchoes) {
    open();
    EXPECT_EQ(line(99), "#_");
    type("ab");
    EXPECT_EQ(line(99), "#ab_");
    C_KeyEvent(127);
    EXPECT_EQ(line(99), "#a_");
    EXPECT_EQ(std::string(consoleInput), "a");
    C_KeyEvent(127);
    C_KeyEvent(127);  // the typed line is empty: nothing happens
    EXPECT_EQ(line(99), "#_");
    EXPECT_EQ(consoleInputLength, 0);
}

// While the console is closed, neither typed characters nor Enter (13) reach the input or the
// prompt line.
TEST_F(ConsoleTest, KeysAreIgnoredWhileClosed) {
    type("abc");
    C_KeyEvent(13);
    EXPECT_EQ(line(99), "");
    EXPECT_EQ(consoleInputLength, 0);
}

TEST_F(ConsoleTest, FullPromptLineWrapsAndBackspaceBringsItBack) {
    open();
    const std::string typed(75, 'q');
    type(typed);
    EXPECT_EQ(line(98), "#" + typed);
    EXPECT_EQ(line(99), "");
    EXPECT_EQ(consoleColumn, 0);

    C_KeyEvent(127);
    EXPECT_EQ(line(99), "#" + typed.substr(1) + "_");
    EXPECT_EQ(consoleColumn, 76);
    EXPECT_EQ(line(98), "");  // the line before the prompt line
    EXPECT_EQ(consoleInputLength, 74);
}

// Enter echoes "#" and the typed line above a new prompt, then runs it. A cvar name on its own
// prints "<name> is <value>" between the echo and the prompt.
TEST_F(ConsoleTest, EnterRunsTheTypedLine) {
    open();
    type("fov 42");
    C_KeyEvent(13);
    EXPECT_EQ(cvar("fov"), "42");
    EXPECT_EQ(line(98), "#fov 42");
    EXPECT_EQ(line(99), "#_");

    type("fov");
    C_KeyEvent(13);
    EXPECT_EQ(line(97), "#fov");
    EXPECT_EQ(line(98), "fov is 42");
    EXPECT_EQ(line(99), "#_");
    EXPECT_EQ(consoleInputLength, 0);
}

TEST_F(ConsoleTest, EnterOnEmptyLinePrintsNewPrompt) {
    open();
    C_KeyEvent(13);
    EXPECT_EQ(line(98), "#");
    EXPECT_EQ(line(99), "#_");
    EXPECT_EQ(line(97), "");
}

TEST_F(ConsoleTest, ToggleLineClosesWithoutPromptAndReopensEmpty) {
    open();
    type("tc");
    C_KeyEvent(13);
    EXPECT_FALSE(C_IsConsoleOpen());
    EXPECT_EQ(line(98), "#tc");
    EXPECT_EQ(line(99), "");

    C_ExecuteLine("toggle_console");
    type("unsent");
    C_ExecuteLine("tconsole");
    EXPECT_FALSE(C_IsConsoleOpen());
    open();
    EXPECT_EQ(line(99), "#_");
    EXPECT_EQ(consoleInputLength, 0);
    EXPECT_EQ(consoleInput[0], 0);
}

// Input stops at 1023 characters and index 1023 stays NUL. One backspace frees index 1022, so the
// next character lands there.
TEST_F(ConsoleTest, TypedLineStopsAt1023Characters) {
    open();
    type(std::string(1100, 'w'));
    EXPECT_EQ(consoleInputLength, 1023);
    EXPECT_EQ(consoleInput[1023], 0);
    C_KeyEvent(127);
    C_KeyEvent('v');
    EXPECT_EQ(consoleInput[1022], 'v');
    C_KeyEvent(13);
    // The answer is cut to 1023 characters, so it has no line feed and the prompt follows it.
    const std::string last = line(99);
    ASSERT_GE(last.size(), 2u);
    EXPECT_EQ(last.substr(last.size() - 2), "#_");
    EXPECT_EQ(consoleInputLength, 0);
}

// Codes 1 to 255 are typed, including control code 9 and high codes such as 133, and consoleInput
// stores them as char. Code 0, negative codes and codes of 256 or more are ignored.
TEST_F(ConsoleTest, OtherCodesAreTypedAndInvalidOnesIgnored) {
    open();
    for (int key : {9, 32, 133, 255}) C_KeyEvent(key);
    EXPECT_EQ(consoleInputLength, 4);
    EXPECT_EQ(static_cast<unsigned char>(consoleInput[2]), 133);
    for (int key : {0, -1, 256, 100000}) C_KeyEvent(key);
    EXPECT_EQ(consoleInputLength, 4);
}

// Code 43 lowers consoleScroll and code 35 raises it, within 0 to 89, so 100 presses of 43 stop at
// 0. Neither code is typed into the input.
TEST_F(ConsoleTest, ScrollKeysMoveTheViewWithinBounds) {
    open();
    C_KeyEvent(35);
    EXPECT_EQ(consoleScroll, 89);
    for (int i = 0; i < 100; ++i) C_KeyEvent(43);
    EXPECT_EQ(consoleScroll, 0);
    C_KeyEvent(35);
    EXPECT_EQ(consoleScroll, 1);
    EXPECT_EQ(consoleInputLength, 0);
    EXPECT_EQ(line(99), "#_");
}

// C_StepConsoleSlide returns true only once the console is fully shown. While hidden and closed it
// returns false and leaves the slide at -0.5. Opening takes 50 false steps before the first true
// one, and closing takes 50 steps to get to -0.5 or below. After either end is reached the value
// stays where it is.
TEST_F(ConsoleTest, SlideTakesFiftyFramesEachWay) {
    EXPECT_FALSE(C_StepConsoleSlide());
    EXPECT_EQ(consoleSlide, -0.5f);  // closed and hidden: stays

    open();
    for (int frame = 1; frame <= 50; ++frame) ASSERT_FALSE(C_StepConsoleSlide()) << frame;
    EXPECT_TRUE(C_StepConsoleSlide());
    EXPECT_GE(consoleSlide, -0.01f);
    EXPECT_LT(consoleSlide, 0.0f);
    const float shown = consoleSlide;
    EXPECT_TRUE(C_StepConsoleSlide());
    EXPECT_EQ(consoleSlide, shown);

    C_ExecuteLine("tc");
    for (int frame = 1; frame <= 49; ++frame) {
        ASSERT_FALSE(C_StepConsoleSlide()) << frame;
        ASSERT_GT(consoleSlide, -0.5f) << frame;
    }
    EXPECT_FALSE(C_StepConsoleSlide());
    EXPECT_LE(consoleSlide, -0.5f);
    const float hidden = consoleSlide;
    C_StepConsoleSlide();
    EXPECT_EQ(consoleSlide, hidden);
}

// C_ResetConsoleText empties all 100 lines and the column, but "tc" still opens the console
// afterwards, so the toggle commands stay registered.
TEST_F(ConsoleTest, ResetClearsLinesAndKeepsTogglesRegistered) {
    C_Print("junk\nmore");
    C_ResetConsoleText();
    for (int i = 0; i < 100; ++i) ASSERT_EQ(line(i), "") << i;
    EXPECT_EQ(consoleColumn, 0);
    C_ExecuteLine("tc");
    EXPECT_TRUE(C_IsConsoleOpen());
}

}  // namespace
