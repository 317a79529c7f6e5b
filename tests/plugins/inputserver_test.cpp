/*
 * Drives the input plug-in with real X input. xdotool sends keys and mouse actions to the shared
 * window, the video device handles window events as the main loop does, and update makes the
 * server take what arrived. One server is made per suite for the shared window and reused. SetUp
 * enables both devices, makes the mouse exclusive, moves the pointer into the window, focuses the
 * window, acquires and drains old events, so each test starts from an empty queue. Keys are
 * checked as set-1 scan codes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "vok/input/Inputserver.h"
#include "x11_testing.h"

#include <X11/Xlib.h>  // after gtest: its macros clash with gtest names

using vok::input::Inputdevice;
using vok::input::Inputserver;

namespace {

using KeyEvent = std::pair<int, int>;  // scan code, pressed

}  // namespace

// Real X input through xdotool into the shared window, with window events handled by the
// video device as the main loop does.
class InputserverTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Kept loaded for the whole program, so the suite's server can still be deleted in
        // TearDownTestSuite.
        static auto* lib = new vok::base::Dynobject(pluginFile("dinput8drv").c_str());
        auto create = pluginFunction<CreateInputserverInstanceFn>(*lib, "createInputserverInstance");
        // Without a valid shared device the server stays nullptr, and every SetUp then fails its
        // ASSERT instead of crashing.
        if (!create || !sharedDevice() || !sharedDevice()->isValid()) return;
        server = create();
        // The result of init is not checked here; SetUp asserts isValid before each test.
        server->init(sharedDevice()->windowHandle());
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(server, nullptr);
        ASSERT_TRUE(server->isValid());
        dev = sharedDevice();
        keyboard = server->inputdevice(0, 0);
        mouse = server->inputdevice(1, 0);
        keyboard->enable(true);
        mouse->enable(true);
        mouse->exclusive(true);
        const std::string id = windowId(dev);
        // (320, 240) is the middle of the 640x480 window, so later button presses land inside it.
        ASSERT_EQ(run("xdotool mousemove --window " + id + " 320 240"), 0);
        // --sync waits until X reports the window focused, so acquire below sees a focused window.
        ASSERT_EQ(run("xdotool windowfocus --sync " + id), 0);
        server->acquire();
        // Drains the events caused by the moves and focus above, so tests see only their own
        // input.
        settle();
    }
    void TearDown() override {
        // Releasing the devices keeps the next test's acquire from starting on a held state.
        if (server) server->unacquire();
    }

    // Lets the X server's events arrive and takes them.
    void settle() {
        // Ten rounds of 10 ms give X about 100 ms to deliver events, and each round passes them
        // through both the video device and the server.
        for (int i = 0; i < 10; ++i) {
            dev->handleWindowEvents();
            server->update();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Lists the events of the last update only; pressed is stored as 0 or 1.
    std::vector<KeyEvent> keyEvents() const {
        std::vector<KeyEvent> out;
        for (int i = 0; i < keyboard->numEvents(); ++i)
            out.emplace_back(keyboard->event(i).scancode, keyboard->event(i).pressed);
        return out;
    }

    // Updates until pred holds (true) or time runs out (false).
    bool updateUntil(const std::function<bool()>& pred) {
        // Each attempt handles window events before updating, as the main loop does, so a key can
        // only be lost in handleWindowEvents and not skipped by the test.
        return within2s([&] {
            dev->handleWindowEvents();
            server->update();
            return pred();
        });
    }

    // Shared by every test of the suite and set only in SetUpTestSuite.
    static Inputserver* server;
    vok::video::Videodevice* dev = nullptr;
    Inputdevice* keyboard = nullptr;
    Inputdevice* mouse = nullptr;
};

Inputserver* InputserverTest::server = nullptr;

TEST_F(InputserverTest, KeyEventsPassWindowEventHandlingAndArriveAsSet1Codes) {
    ASSERT_EQ(run("xdotool key a"), 0);
    // The video device alone handles the queue for a while: the key events must stay in it.
    for (int i = 0; i < 30; ++i) {
        dev->handleWindowEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One update takes both the press and the release of 'a', which is set-1 code 0x1E.
    server->update();
    EXPECT_EQ(keyEvents(), (std::vector<KeyEvent>{{0x1E, 1}, {0x1E, 0}}));
    // Events belong to a single update: a second update without new input gives an empty list.
    server->update();
    EXPECT_TRUE(keyEvents().empty());

    ASSERT_EQ(run("xdotool keydown Up"), 0);
    // 0xC8 is the set-1 code of Up; the key counts as down while it is held.
    EXPECT_TRUE(updateUntil([&] { return keyboard->isButtonDown(0xC8); }));
    EXPECT_EQ(keyEvents(), (std::vector<KeyEvent>{{0xC8, 1}}));
    ASSERT_EQ(run("xdotool keyup Up"), 0);
    // Releasing the key before the test ends keeps it from staying held in later tests.
    EXPECT_TRUE(updateUntil([&] { return !keyboard->isButtonDown(0xC8); }));
}

TEST_F(InputserverTest, NothingIsReportedWhileUnacquiredOrDisabled) {
    server->unacquire();
    ASSERT_EQ(run("xdotool keydown Escape"), 0);
    // The predicate should never hold, so updateUntil is expected to run until its time runs out.
    // Button 1 is Escape's set-1 code.
    EXPECT_FALSE(updateUntil([&] { return keyboard->numEvents() > 0 || keyboard->isButtonDown(1); }));
    ASSERT_EQ(run("xdotool keyup Escape"), 0);
    // Takes the release of Escape while still unacquired, so acquire below starts with nothing
    // queued.
    settle();

    server->acquire();
    keyboard->enable(false);
    ASSERT_EQ(run("xdotool key Escape"), 0);
    settle();
    // The device is acquired but disabled, so the press and release of Escape are dropped.
    EXPECT_EQ(keyboard->numEvents(), 0);
    keyboard->enable(true);
}

TEST_F(InputserverTest, MouseButtonsAndRelativeMotion) {
    const struct {
        int xButton, device;
    } buttons[] = {{1, 0}, {3, 1}, {2, 2}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.xButton);
        ASSERT_EQ(run("xdotool mousedown " + std::to_string(b.xButton)), 0);
        EXPECT_TRUE(updateUntil([&] { return mouse->isButtonDown(b.device); }));
        // Only the pressed button may show as down.
        for (int other = 0; other < 3; ++other) {
            if (other != b.device) {
                EXPECT_FALSE(mouse->isButtonDown(other)) << other;
            }
        }
        ASSERT_EQ(run("xdotool mouseup " + std::to_string(b.xButton)), 0);
        EXPECT_TRUE(updateUntil([&] { return !mouse->isButtonDown(b.device); }));
    }

    ASSERT_EQ(run("xdotool mousemove_relative --sync -- 30 20"), 0);
    int dx = 0, dy = 0;
    // Motion may be split over several updates, so the deltas are summed until both targets are
    // reached; the result of updateUntil is ignored and the sums are checked below.
    updateUntil([&] {
        // Reading a delta must not consume it.
        EXPECT_EQ(mouse->axisDelta(0), mouse->axisDelta(0));  // the same until the next update
        dx += mouse->axisDelta(0);
        dy += mouse->axisDelta(1);
        return dx >= 30 && dy >= 20;
    });
    EXPECT_GE(dx, 30);
    EXPECT_GE(dy, 20);
    settle();
    // After updates without motion, both deltas are back to 0: a delta covers a single update.
    EXPECT_EQ(mouse->axisDelta(0), 0);
    EXPECT_EQ(mouse->axisDelta(1), 0);
}

TEST_F(InputserverTest, FocusChangesAreReportedByTheVideodevice) {
    // The X display behind the shared SDL window, used to move focus without xdotool.
    Display* display = windowInfo(dev).info.x11.display;
    ASSERT_NE(display, nullptr);
    // Takes focus from the window directly, with no window to fall back to.
    XSetInputFocus(display, None, RevertToNone, CurrentTime);
    XFlush(display);
    // 0 is how handleWindowEvents reports a focus loss.
    EXPECT_TRUE(within2s([&] { return dev->handleWindowEvents() == 0; }));
    ASSERT_EQ(run("xdotool windowfocus --sync " + windowId(dev)), 0);
    // 1 reports that focus came back.
    EXPECT_TRUE(within2s([&] { return dev->handleWindowEvents() == 1; }));
}
