// Command lines, the token table and the typed cvar readers and writers.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "shell_test_util.h"

namespace {

// What the recording handler saw on its last call.
int recordCalls = 0;
// The tokens are copied as std::string because the next executed line overwrites the token table.
std::vector<std::string> recordArgs;

void recordHandler() {
    ++recordCalls;
    recordArgs.clear();
    // A handler reads its arguments through C_Argc and C_Argv while it runs; token 0 is the
    // command name.
    for (int i = 0; i < C_Argc(); ++i) recordArgs.push_back(C_Argv(i).STLstring());
}

// Sets a marker instead of recording, so a test can tell which of two handlers registered under
// one name ran.
void otherHandler() { recordArgs = {"other"}; }

// Registers a command while it runs and executes a nested line.
void nestingHandler() {
    // The nested line overwrites the token table of the line that is still running, as the nesting
    // test checks.
    C_AddCommand("late", recordHandler);
    C_ExecuteLine("late x y");
}

class CmdTest : public ::testing::Test {
protected:
    // Each test starts with no cvars, empty console text and two recording commands; "+jump" lets
    // tests try lines that start with a minus sign.
    void SetUp() override {
        clearCvars();
        resetConsoleText();
        recordCalls = 0;
        recordArgs.clear();
        C_AddCommand("rec", recordHandler);
        C_AddCommand("+jump", recordHandler);
    }
};

TEST_F(CmdTest, SplitsAtEveryWhitespaceCharacter) {
    struct Case {
        const char* line;
        std::vector<std::string> tokens;
    } cases[] = {
        {"rec ", {"rec"}},
        {"  rec  a  ", {"rec", "a"}},
        {"rec\ta\nb\vc\fd\re", {"rec", "a", "b", "c", "d", "e"}},
        {"rec \"a b\" //c", {"rec", "\"a", "b\"", "//c"}},
    };
    // Tokens split only at whitespace, so quotes and slashes stay inside tokens: a quoted pair
    // gives two tokens that keep their quote characters.
    for (const Case& c : cases) {
        recordCalls = 0;
        C_ExecuteLine(c.line);
        EXPECT_EQ(recordCalls, 1) << c.line;
        EXPECT_EQ(recordArgs, c.tokens) << c.line;
    }
}

// A blank line runs no handler, prints nothing and creates no cvar with an empty name.
TEST_F(CmdTest, EmptyOrBlankLineDoesNothing) {
    for (const char* text : {"", " ", " \t\r\n\v\f "}) {
        C_ExecuteLine(text);
        EXPECT_EQ(recordCalls, 0);
        EXPECT_EQ(line(99), "");
        EXPECT_EQ(line(98), "");
    }
    EXPECT_EQ(cvar(""), "<absent>");
}

// A line starting with '-' runs the handler registered under the same name with '+', and token 0
// keeps the '-', so one handler serves both signs and can branch on the first character.
TEST_F(CmdTest, MinusLineReachesPlusHandlerAndKeepsItsSign) {
    C_ExecuteLine("-jump");
    ASSERT_EQ(recordCalls, 1);
    EXPECT_EQ(recordArgs, std::vector<std::string>{"-jump"});
    C_ExecuteLine("+jump 1");
    EXPECT_EQ(recordCalls, 2);
    EXPECT_EQ(recordArgs, (std::vector<std::string>{"+jump", "1"}));
}

// With no matching '+' command, the line takes the cvar path: the name keeps its '-', only the
// first value is stored and the later tokens are dropped.
TEST_F(CmdTest, MinusNameWithoutCommandBecomesCvarWithItsSign) {
    C_ExecuteLine("-strafe 5 6");
    EXPECT_EQ(cvar("-strafe"), "5");
    EXPECT_EQ(cvar("+strafe"), "<absent>");
    EXPECT_EQ(recordCalls, 0);
}

// A name with values stores only the first value; a name alone prints its value, and an unknown
// name alone prints an error and creates nothing.
TEST_F(CmdTest, CvarSetAndShow) {
    C_ExecuteLine("fov 30 40");
    EXPECT_EQ(cvar("fov"), "30");
    C_ExecuteLine("fov");
    EXPECT_EQ(line(98), "fov is 30");
    EXPECT_EQ(line(99), "");

    C_ExecuteLine("nothing");
    EXPECT_EQ(line(98), "nothing: no such command or cvar");
    EXPECT_EQ(cvar("nothing"), "<absent>");
}

// Commands are looked up before cvars, so a line with a command's name never sets a cvar.
TEST_F(CmdTest, CommandWinsOverCvarOfSameName) {
    C_ExecuteLine("rec 1");
    EXPECT_EQ(recordCalls, 1);
    EXPECT_EQ(cvar("rec"), "<absent>");
}

// The line has 70 tokens counting "rec"; the table holds 64, so t63 is the last token kept and t64
// through t69 are dropped.
TEST_F(CmdTest, SeventyTokensKeepTheFirstSixtyFour) {
    std::string text = "rec";
    for (int i = 1; i < 70; ++i) text += " t" + std::to_string(i);
    C_ExecuteLine(text);
    ASSERT_EQ(C_Argc(), 64);
    ASSERT_EQ(recordArgs.size(), 64u);
    EXPECT_EQ(recordArgs[63], "t63");

    // Slots above the count keep what the earlier line left; indices outside the table are empty.
    C_ExecuteLine("rec a");
    EXPECT_EQ(C_Argc(), 2);
    // Slot 2 still holds "t2" because a shorter line overwrites only the slots below its own
    // count.
    EXPECT_EQ(C_Argv(2).STLstring(), "t2");
    // Indices outside the table, up to the limits of int, give an empty string.
    for (int index : {-1, 64, 1000, INT_MIN, INT_MAX}) EXPECT_EQ(C_Argv(index).STLstring(), "") << index;
}

TEST_F(CmdTest, AddCommandReplacesAndHandlersMayNest) {
    C_AddCommand("swap", recordHandler);
    // A second registration under the same name replaces the handler; it does not add a second
    // one.
    C_AddCommand("swap", otherHandler);
    C_ExecuteLine("swap");
    EXPECT_EQ(recordArgs, std::vector<std::string>{"other"});

    C_AddCommand("nest", nestingHandler);
    C_ExecuteLine("nest a");
    // Only the nested line recorded; "nest" itself calls no recording handler.
    EXPECT_EQ(recordCalls, 1);
    EXPECT_EQ(recordArgs, (std::vector<std::string>{"late", "x", "y"}));
    EXPECT_EQ(C_Argv(0).STLstring(), "late");  // the nested line owns the token table now

    C_AddCommand("null", nullptr);  // refused, so the line sets no command
    C_ExecuteLine("null");
    EXPECT_EQ(line(98), "null: no such command or cvar");
}

TEST_F(CmdTest, IntReadFollowsStreamExtraction) {
    struct Case {
        const char* text;
        // A sign and digits are read up to the first other character ("12abc" gives 12, "0x10"
        // gives 0); text with no digit after the optional sign, or a number outside int range,
        // leaves the caller's value unchanged.
        int expected;  // 77 is the caller's default, left untouched
    } cases[] = {
        {"42", 42},
        {"-7", -7},
        {"+5", 5},
        {"12abc", 12},
        {"007", 7},
        {"0x10", 0},
        {"abc", 77},
        {"-", 77},
        {"+-5", 77},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", 77},
        {"-2147483649", 77},
        {"99999999999999999999999", 77},
    };
    for (const Case& c : cases) {
        C_ExecuteLine(std::string("n ") + c.text);
        int value = 77;
        C_GetCvarInt("n", value);
        EXPECT_EQ(value, c.expected) << c.text;
    }
}

TEST_F(CmdTest, ReadersLeaveDefaultsForAbsentCvars) {
    int i = 5;
    bool b = true;
    vok::base::String s("keep");
    // For an absent name the readers return 0 or false and leave the caller's variables as they
    // came in.
    EXPECT_EQ(C_GetCvarInt("absent", i), 0);
    EXPECT_FALSE(C_GetCvarBool("absent", b));
    EXPECT_FALSE(C_GetCvarString("absent", s));
    EXPECT_EQ(i, 5);
    EXPECT_TRUE(b);
    EXPECT_EQ(s.STLstring(), "keep");
}

// The bool read goes through the integer parse: any nonzero number is true, and a value that is
// not a number leaves the initial value, which the call also returns.
TEST_F(CmdTest, BoolReadIsNonZeroInteger) {
    struct Case {
        const char* text;
        bool initial;
        bool expected;
    } cases[] = {
        {"0", true, false}, {"1", false, true}, {"-3", false, true}, {"2x", false, true},
        {"word", true, true}, {"word", false, false},  // not a number: untouched
    };
    for (const Case& c : cases) {
        C_ExecuteLine(std::string("b ") + c.text);
        bool value = c.initial;
        EXPECT_EQ(C_GetCvarBool("b", value), c.expected) << c.text;
        EXPECT_EQ(value, c.expected) << c.text;
    }
}

// Ints are stored as decimal text and bools as "1" or "0"; a bare name line prints that stored
// text back.
TEST_F(CmdTest, WritersStoreDecimalText) {
    C_SetCvarInt("i", -12);
    C_SetCvarInt("min", INT_MIN);
    C_SetCvarBool("t", true);
    C_SetCvarBool("f", false);
    EXPECT_EQ(cvar("i"), "-12");
    EXPECT_EQ(cvar("min"), "-2147483648");
    EXPECT_EQ(cvar("t"), "1");
    EXPECT_EQ(cvar("f"), "0");
    C_ExecuteLine("i");
    EXPECT_EQ(line(98), "i is -12");
}

}  // namespace
