// The drop-down console and the key bindings in the real program: velto runs in a temporary
// copy of the run folder on the X server that the test was started on (TigerVNC with a German
// layout, or Xvfb with its US layout), is driven with real X key events from xdotool, and the
// screen is read back from screenshots (ImageMagick) and OCR (tesseract).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RunFolder.h"
#include "tests/support/Velto.h"
#include "tests/support/Waits.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The lower half of the window, where the console never reaches: only the cursor is drawn there.
constexpr CursorRows kLowerHalf{0.5, 1};

// Moves the cursor out of its corner and back, each time until the screen shows the move: the
// frames that show it have handled every key pressed before. A check that a key did nothing
// looks only after this.
::testing::AssertionResult keysTaken(Velto& velto) {
    for (int d : {-100, 100}) {
        const std::pair<double, double> from = shownCursor(velto, kLowerHalf);
        if (moveCursorBy(velto, d, d, kLowerHalf) == from)
            return ::testing::AssertionFailure() << "the cursor did not move: the program takes no input";
    }
    return ::testing::AssertionSuccess();
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(missingForEndToEnd(), "");
        // No menus, and the cursor moved into the bottom right corner: nothing but the console is
        // drawn in the upper half.
        folder_.replaceFile("varuredir/ui/test.gui", "");
        velto_.emplace(folder_);
        ASSERT_TRUE(velto_->waitForWindow()) << "no window titled VELTO; output:\n"
                                             << readFile(folder_.dir() / "program-output.txt");
        ASSERT_TRUE(waitForActivation(folder_)) << "the window was never activated; log:\n" << folder_.log();
        moveCursorBy(*velto_, 2000, 2000);
        ASSERT_TRUE(consoleHidden(waitForShot(*velto_, consoleHidden, 60s))) << "the console is drawn at start";
    }
    void TearDown() override {
        if (velto_ && velto_->running()) {
            EXPECT_EQ(holdEscapeUntilExit(*velto_), 0);
        }
    }

    // Opens the console with the key that prints ö and waits for the end of the slide.
    void openWithOdiaeresis() {
        velto_->press({"odiaeresis"});
        ASSERT_TRUE(consoleTextShown(waitForShot(*velto_, consoleTextShown, 60s))) << "the console did not open";
    }
    void waitUntilHidden() {
        ASSERT_TRUE(consoleHidden(waitForShot(*velto_, consoleHidden, 60s))) << "the console did not close";
    }

    RunFolder folder_{VELTO_RUN_FOLDER};
    std::optional<Velto> velto_;
};

// German layout (with_xvnc.sh de).

TEST_F(ConsoleTest, GermanOdiaeresisOpensTheConsoleThatRunsTypedLinesAndTcClosesIt) {
    ASSERT_NO_FATAL_FAILURE(openWithOdiaeresis());
    // The typed line is echoed after the prompt before Enter; the output follows below it.
    velto_->press({"f", "o", "v"});
    EXPECT_TRUE(showsLinesSoon(*velto_, {"#fov"}));
    velto_->press({"Return"});
    EXPECT_TRUE(showsLinesSoon(*velto_, {"#fov", "fovis90", "#"}));

    // Keys type the characters of a US layout: the key that prints z on a German layout is the
    // US y key.
    velto_->type("zellow");
    EXPECT_TRUE(showsLinesSoon(*velto_, {"#fov", "fovis90", "#yellow", "yellow:nosuchcommandorcvar", "#"}));

    // "tc" closes the console. (The slide takes less time than one screenshot, so the frames
    // between are not seen here.)
    velto_->type("tc");
    ASSERT_NO_FATAL_FAILURE(waitUntilHidden());
    EXPECT_TRUE(staysHidden(*velto_));
}

TEST_F(ConsoleTest, GermanBindTypedInTheConsoleNamesKeysByTheirGermanNames) {
    ASSERT_NO_FATAL_FAILURE(openWithOdiaeresis());
    // English names name no key here; "bind" alone answers with its usage in the log.
    velto_->type("bind space tc");
    velto_->type("bind");
    velto_->type("tc");
    ASSERT_NO_FATAL_FAILURE(waitUntilHidden());
    velto_->press({"space"});
    EXPECT_TRUE(keysTaken(*velto_));
    EXPECT_TRUE(staysHidden(*velto_)) << "the space bar was bound by its English name";

    // The German name of the space bar, matched without regard to case.
    ASSERT_NO_FATAL_FAILURE(openWithOdiaeresis());
    velto_->type("bind leer tc");
    velto_->type("tc");
    ASSERT_NO_FATAL_FAILURE(waitUntilHidden());
    velto_->press({"space"});
    EXPECT_TRUE(showsLinesSoon(*velto_, {"#bindleertc", "#tc", "#"})) << "the space bar did not open the console";

    // With the console open only the toggle_console binding runs: space now only types, and the
    // key that prints ö closes the console.
    velto_->press({"space"});
    EXPECT_TRUE(keysTaken(*velto_));
    EXPECT_TRUE(staysShown(*velto_));
    velto_->press({"odiaeresis"});
    ASSERT_NO_FATAL_FAILURE(waitUntilHidden());

    ASSERT_EQ(holdEscapeUntilExit(*velto_), 0);
    EXPECT_NE(folder_.log().find("Usage: bind key command\n"), std::string::npos) << folder_.log();
}

// Where the cursor "_" is drawn on the console's current (last) line: the columns of the last run
// of text pixels that lies wholly below the baseline, when it lies right of the line's text; an
// empty pair when there is none.
std::pair<int, int> cursorColumns(const std::string& shot) {
    const GrayPicture picture = grayPicture(shot);
    if (picture.pixels.empty()) return {0, 0};
    const int baseline = consoleBandTop(kConsoleShownLines) + kBandAboveBaseline;
    int textEnd = 0;
    for (int y = consoleBandTop(kConsoleShownLines); y < baseline; ++y)
        for (const auto& run : textRuns(picture, y, 0, picture.width)) textEnd = std::max(textEnd, run.second);
    std::pair<int, int> cursor{0, 0};
    for (int y = baseline + 2; y < std::min(baseline + 5, picture.height); ++y)
        for (const auto& run : textRuns(picture, y, textEnd, picture.width))
            if (run.second - run.first > cursor.second - cursor.first) cursor = run;
    return cursor;
}

TEST_F(ConsoleTest, GermanFullLinesAreShownWholeWithTheCursorOnScreen) {
    // 75 characters: with the prompt they fill the 76 columns of a console line.
    const std::string sentence = "a long line of plain words must fit on the console from the left to the end";
    ASSERT_EQ(sentence.size(), 75u);
    auto squeezed = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
        return text;
    };
    ASSERT_NO_FATAL_FAILURE(openWithOdiaeresis());

    // After 74 characters the cursor follows in the last column, inside the window.
    velto_->type(sentence.substr(0, 74), false);
    EXPECT_TRUE(showsLinesSoon(*velto_, {"#" + squeezed(sentence.substr(0, 74))}));
    std::pair<int, int> cursor;
    waitForShot(*velto_, [&](const std::string& shot) {
        cursor = cursorColumns(shot);
        return cursor.second > cursor.first;
    });
    EXPECT_GE(cursor.second - cursor.first, 5) << "no cursor after the text";
    EXPECT_LT(cursor.second, velto_->width() - 1) << "the cursor runs off the window at x " << cursor.first;

    // The 75th character fills the line; Enter runs it (it sets a variable and prints nothing).
    velto_->press({"d", "Return"});
    EXPECT_TRUE(showsLinesSoon(*velto_, {"#" + squeezed(sentence), "#"}));

    // A line of output of the full 76 columns.
    const std::string word = "outputlinesshowthewholetextfromthelefttotherightend";
    ASSERT_EQ((word + ": no such command or cvar").size(), 76u);
    velto_->type(word);
    EXPECT_TRUE(showsLinesSoon(*velto_, {"#" + word, word + ":nosuchcommandorcvar", "#"}));
}

// US layout (Xvfb).

TEST_F(ConsoleTest, UsLayoutNoKeyOpensTheConsole) {
    // The X keycodes of the typing block's character keys and the space bar, among them 47, the
    // key that prints ö on a German layout (';' here). Left out: backspace, tab, Enter, Ctrl and
    // Shift, and "m" (58, menu) and "r" (27, testbox), whose bindings hold on every layout.
    const std::vector<int> skipped = {22, 23, 27, 36, 37, 50, 58};
    std::vector<std::string> keys;
    for (int code = 10; code <= 61; ++code)
        if (std::find(skipped.begin(), skipped.end(), code) == skipped.end()) keys.push_back(std::to_string(code));
    keys.push_back("65");  // space
    keys.push_back("94");  // the key beside the left Shift
    velto_->press(keys);
    EXPECT_TRUE(keysTaken(*velto_));
    EXPECT_TRUE(staysHidden(*velto_)) << "a key opened the console on the US layout";
}

}  // namespace
