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

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(fs::path(VELTO_RUN_FOLDER) / "velto")) << "velto is not built in " << VELTO_RUN_FOLDER;
        for (const char* tool : {"xdotool", "import", "tesseract"})
            ASSERT_FALSE(shell(std::string("command -v ") + tool).empty()) << tool << " is missing (scripts/setup)";
        velto_.emplace(folder_);
        ASSERT_TRUE(velto_->waitForWindow())
            << "no window titled VELTO; output:\n" << readFile(folder_.dir() / "program-output.txt");
        ASSERT_TRUE(consoleHidden(waitForShot(*velto_, consoleHidden))) << "the console is drawn at start";
    }
    void TearDown() override {
        if (velto_ && velto_->running()) {
            EXPECT_EQ(velto_->quit(), 0);
        }
    }

    // Opens the console with the key that prints ö and waits for the end of the slide.
    void openWithOdiaeresis() {
        velto_->press({"odiaeresis"});
        ASSERT_TRUE(consoleTextShown(waitForShot(*velto_, consoleTextShown))) << "the console did not open";
    }
    void waitUntilHidden() {
        ASSERT_TRUE(consoleHidden(waitForShot(*velto_, consoleHidden))) << "the console did not close";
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
    EXPECT_TRUE(staysShown(*velto_));
    velto_->press({"odiaeresis"});
    ASSERT_NO_FATAL_FAILURE(waitUntilHidden());

    ASSERT_EQ(velto_->quit(), 0);
    EXPECT_NE(folder_.log().find("Usage: bind key command\n"), std::string::npos) << folder_.log();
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
    EXPECT_TRUE(staysHidden(*velto_)) << "a key opened the console on the US layout";
}

}  // namespace
