// App::initDrivers, App::initGame and App::shutdownDrivers with a plug-in library that hands out
// the recording video device and the fake input server.
#include <gtest/gtest.h>
#include <physfs.h>

#include <string>

#include "FakeInputserver.h"
#include "RecordingVideodevice.h"
#include "shell/app.h"
#include "shell/cmd.h"
#include "shell/keys_internal.h"
#include "vok/base/Log.h"
#include "vok/base/Streamable.h"

namespace {

// Arguments of the first recorded call with this name ("" when there is none).
std::string argsOf(const RecordingVideodevice& device, const std::string& name) {
    // Scans the calls in the order they were recorded and stops at the first match, so a call made
    // twice reports only its first arguments.
    for (const auto& call : device.calls)
        if (call.name == name) return call.args;
    return std::string();
}

// Before each test, both driver cvars point at the fake plug-in library and the log goes into
// memory, so a test reads only its own log text.
class AppStartupTest : public ::testing::Test {
protected:
    // Holds everything logged from SetUp to TearDown; log() and logHasInOrder read it back as
    // text.
    vok::base::MemStreamable logText;

    // PhysFS is set up once before the first test of the suite and shut down only after the last
    // one.
    static void SetUpTestSuite() { PHYSFS_init(nullptr); }
    static void TearDownTestSuite() { PHYSFS_deinit(); }

    void SetUp() override {
        readCFGFile("no-such-file.cfg");  // empties the cvars
        // The driver cvars are set after the read because the read clears the table; both name one
        // library, which exports both the video and the input entry points.
        C_ExecuteLine(std::string("r_videodevice ") + FAKE_DEVICES_PLUGIN);
        C_ExecuteLine(std::string("i_inputdevice ") + FAKE_DEVICES_PLUGIN);
        // The log is redirected last, so the line the missing-file read logs is not in logText.
        vok::base::logstream(logText);
    }
    // Restores the default log target before the fixture and its logText are destroyed.
    void TearDown() override { vok::base::resetLogstream(); }

    std::string log() const {
        const auto& d = logText.data();
        return std::string(d.begin(), d.end());
    }
    // Whether every line occurs in the log, in this order.
    ::testing::AssertionResult logHasInOrder(std::initializer_list<std::string> lines) const {
        const std::string text = log();
        std::size_t at = 0;
        for (const std::string& line : lines) {
            std::size_t found = text.find(line, at);
            if (found == std::string::npos)
                return ::testing::AssertionFailure() << "missing (in order) \"" << line << "\" in:\n" << text;
            // The next search starts just past this match, so lines must appear in the given order
            // and cannot overlap: for "ab" then "b" in "abb", "ab" is found at 0 and the search
            // for "b" starts at 2 and finds it there.
            at = found + line.size();
        }
        return ::testing::AssertionSuccess();
    }
    // Yields "<absent>" for a missing name because C_GetCvarString leaves the value untouched when
    // the cvar is not in the table.
    static std::string cvar(const char* name) {
        vok::base::String value("<absent>");
        C_GetCvarString(name, value);
        return value.STLstring();
    }
};

// The start overwrites these values: afterwards sensitivity, fov and rfog hold other values, and
// paused stays 1.
TEST_F(AppStartupTest, StartsWithTheDefaultModeAndShutsDownInOrder) {
    C_ExecuteLine("sensitivity 7");
    C_ExecuteLine("fov 120");
    C_ExecuteLine("rfog 1");
    C_ExecuteLine("paused 1");
    // The cvar names the library without a suffix; the log reports the loaded file with ".so"
    // added.
    const std::string file = std::string(FAKE_DEVICES_PLUGIN) + ".so";
    {
        // The App lives only in this block, so its destructor has run before the checks after the
        // block.
        App a(".");
        a.initDrivers();
        ASSERT_NE(videodevice, nullptr);
        // The casts hold because the plug-in's factory functions return these fake types.
        auto* device = static_cast<RecordingVideodevice*>(videodevice);
        auto* input = static_cast<FakeInputserver*>(a.inputServer);

        ASSERT_EQ(device->count("init"), 1);
        EXPECT_EQ(argsOf(*device, "init"), "640 480 VELTO 0 0 0 4 21 60 0");
        // The input server gets the video device itself as its window.
        EXPECT_EQ(input->window, static_cast<void*>(device));
        EXPECT_TRUE(input->acquired);
        EXPECT_TRUE(input->keyboard.enabled);
        EXPECT_TRUE(input->mouse.enabled);
        EXPECT_TRUE(input->mouse.exclusiveOn);
        EXPECT_FALSE(input->keyboard.exclusiveOn);
        EXPECT_EQ(a.keyboard, &input->keyboard);
        EXPECT_EQ(a.mouse, &input->mouse);
        EXPECT_TRUE(a.gameInitialised);
        // Each of the three sampler settings of the first two stages must hold 2 after the start.
        for (int stage = 0; stage < 2; ++stage)
            for (int p = 0; p < 3; ++p) EXPECT_EQ(device->samplers[stage][p], 2) << stage << " " << p;

        EXPECT_EQ(cvar("sensitivity"), "1");
        EXPECT_EQ(cvar("fov"), "90");
        EXPECT_EQ(cvar("rfog"), "0");
        EXPECT_EQ(cvar("paused"), "1") << "the main menu is open and pauses";
        // Without a display the keys have their US names: the space bar is "Space".
        EXPECT_EQ(keyBindings[0x39], "+jump") << "the space bar jumps";
        EXPECT_EQ(keyBindings[0x11], "+forward");

        // The shutdown and cursor lines must appear before the video setup, so they come from
        // construction or initDrivers and not from the destructor.
        EXPECT_TRUE(logHasInOrder({"\nShutting down....\n", "Enabling cursor\n",
                                   "\nVideo setup: using " + file + " (recording device)\n",
                                   "640x480 @ 60 Hz\n", "32 bit colorformat 16 bit depthformat\n",
                                   "windowed, vsync off\n", "Device: ",
                                   "\nInput setup: using " + file + " (fake input)\n",
                                   "2 input devices\n\n"}));
        // Nothing is released before the game starts.
        EXPECT_EQ(log().find("shut down"), std::string::npos);
    }
    // Destroying the App releases the video device and resets the global pointer to null.
    EXPECT_EQ(videodevice, nullptr);
    // Starting from the last setup line makes the search skip the early "Shutting down" and match
    // the one logged on destruction, which releases input before video and then the dynamic
    // objects in the order input, video, audio.
    EXPECT_TRUE(logHasInOrder({"windowed, vsync off\n", "\nShutting down....\n", "Enabling cursor\n",
                               "Inputserver shut down\n", "Videodevice shut down\n",
                               "Input dynobject deallocated\n", "Video dynobject deallocated\n",
                               "Audio dynobject deallocated\n"}));
}

// Each display cvar changes its own init argument and log line; compare these with the defaults
// checked in the previous test.
TEST_F(AppStartupTest, DisplayModeComesFromTheCvars) {
    C_ExecuteLine("r_displaywidth 800");
    C_ExecuteLine("r_displayheight 600");
    C_ExecuteLine("r_bpp 24");
    C_ExecuteLine("r_depthbits 32");
    C_ExecuteLine("r_freq 75");
    C_ExecuteLine("r_fullscreen 1");
    C_ExecuteLine("r_vsync 1");
    App a(".");
    a.initDrivers();
    auto* device = static_cast<RecordingVideodevice*>(videodevice);
    EXPECT_EQ(argsOf(*device, "init"), "800 600 VELTO 1 0 0 0 23 75 1");
    EXPECT_TRUE(logHasInOrder({"800x600 @ 75 Hz\n", "24 bit colorformat 32 bit depthformat\n",
                               "fullscreen, vsync on\n"}));
}

TEST_F(AppStartupTest, MissingLibrariesFailWithTheFileName) {
    struct Case {
        const char* cvarLine;
        std::string message;
    };
    const Case cases[] = {
        {"r_videodevice ./no-such-video",
         "Could not load createVideodeviceInstance() from ./no-such-video.so"},
        {"i_inputdevice ./no-such-input",
         "Could not load createInputserverInstance() from ./no-such-input.so"},
    };
    // SetUp runs again for each case, so every case starts with both cvars back on the fake
    // library and only the named cvar points at a missing file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cvarLine);
        SetUp();
        C_ExecuteLine(c.cvarLine);
        App a(".");
        try {
            a.initDrivers();
            // Reached only when initDrivers throws nothing.
            ADD_FAILURE() << "no StartupError";
        } catch (const StartupError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // Whichever library is missing, the failure leaves no video device and the game not
        // initialised.
        EXPECT_EQ(videodevice, nullptr);  // nothing was created yet
        EXPECT_FALSE(a.gameInitialised);
    }
}

}  // namespace
