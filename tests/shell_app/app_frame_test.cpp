// App::frame, App::mainloop and App::waitForClick driven with the recording video device and
// the fake input server, set up the way App::initDrivers leaves them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeInputserver.h"
#include "RecordingVideodevice.h"
#include "shell/app.h"
#include "tests/support/AppOnFakes.h"
#include "shell/cmd.h"
#include "shell/keys_internal.h"

namespace {

constexpr int kEscape = 1;
constexpr int kLeftButton = 0;
constexpr int kRightButton = 1;

// Lines that reached the recording commands, each with the number of frames presented so far.
struct Seen {
    std::string argv0;
    int presents;
};
std::vector<Seen> seen;
RecordingVideodevice* currentDevice = nullptr;

void recordCommand() { seen.push_back({C_Argv(0).STLstring(), currentDevice ? currentDevice->count("present") : -1}); }

class AppFrameTest : public ::testing::Test, protected AppOnFakes {
protected:
    void SetUp() override {
        installApp();
        viewAngles = vok::math::Vector3f(0, 0, 0);
        C_SetCvarInt("sensitivity", 1);
        C_AddCommand("+jump", recordCommand);
        C_AddCommand("+attack", recordCommand);
        C_AddCommand("+apptestkey", recordCommand);
        seen.clear();
        currentDevice = device;
    }
    void TearDown() override {
        currentDevice = nullptr;
        uninstallApp();
        for (std::string& binding : keyBindings) binding.clear();
    }

    // One pass of the main loop's input step followed by the frame.
    bool runFrame(int dx = 0, int dy = 0) {
        input->mouse.pendingDelta[0] = dx;
        input->mouse.pendingDelta[1] = dy;
        input->update();
        return a.frame();
    }
};

TEST_F(AppFrameTest, DrawnFrameClearsBracketsAndPresents) {
    ASSERT_TRUE(runFrame());
    ASSERT_EQ(device->count("clear"), 1);
    EXPECT_EQ(device->calls.front().name, "clear");
    EXPECT_EQ(device->calls.front().args, "3 0 0 0 0 1 0");
    std::vector<std::string> bracket;
    for (const std::string& n : device->names())
        if (n == "clear" || n == "beginScene" || n == "endScene" || n == "present") bracket.push_back(n);
    EXPECT_EQ(bracket, (std::vector<std::string>{"clear", "beginScene", "endScene", "present"}));
}

TEST_F(AppFrameTest, EscapeHeldEndsTheFrameBeforeAnythingElse) {
    keyBindings[0x11] = "+apptestkey";
    input->keyboard.press(0x11);
    input->keyboard.held = {kEscape};
    input->mouse.held = {kLeftButton, kRightButton};

    EXPECT_FALSE(runFrame(50, 50));

    EXPECT_TRUE(device->calls.empty());
    EXPECT_TRUE(seen.empty()) << seen.front().argv0;  // no key event, no button line
    EXPECT_EQ(viewAngles.x, 0.0f);
    EXPECT_EQ(viewAngles.y, 0.0f);
}

TEST_F(AppFrameTest, MouseLookScalesBySensitivity) {
    struct Case {
        const char* sensitivity;
        int dx, dy;
        float pitch, yaw;
    };
    const Case cases[] = {
        {"1", 10, 20, -2.0f, -1.0f},
        {"0", 10, 20, -2.0f, -1.0f},   // 0 turns like 1
        {"3", 10, 20, -6.0f, -3.0f},
        {"-2", 10, 20, 4.0f, 2.0f},
        {"abc", 10, 20, -2.0f, -1.0f},  // not a number: factor 1
        {"1", -30, -40, 4.0f, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("sensitivity ") + c.sensitivity + " dx " + std::to_string(c.dx));
        viewAngles = vok::math::Vector3f(0, 0, 7.0f);
        C_ExecuteLine(std::string("sensitivity ") + c.sensitivity);
        ASSERT_TRUE(runFrame(c.dx, c.dy));
        EXPECT_FLOAT_EQ(viewAngles.x, c.pitch);
        EXPECT_FLOAT_EQ(viewAngles.y, c.yaw);
        EXPECT_EQ(viewAngles.z, 0.0f);  // roll is always reset
    }
}

TEST_F(AppFrameTest, PitchClampsAtPlusMinus135) {
    ASSERT_TRUE(runFrame(0, -2000));
    EXPECT_FLOAT_EQ(viewAngles.x, 135.0f);
    ASSERT_TRUE(runFrame(0, -10));
    EXPECT_FLOAT_EQ(viewAngles.x, 135.0f);
    // Coming back down starts from the limit, not from the unclamped value.
    ASSERT_TRUE(runFrame(0, 100));
    EXPECT_FLOAT_EQ(viewAngles.x, 125.0f);
    ASSERT_TRUE(runFrame(0, 5000));
    EXPECT_FLOAT_EQ(viewAngles.x, -135.0f);
}

TEST_F(AppFrameTest, YawGrowsWithoutBound) {
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(runFrame(-10000, 0));
    EXPECT_FLOAT_EQ(viewAngles.y, 5000.0f);
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(runFrame(10000, 0));
    EXPECT_FLOAT_EQ(viewAngles.y, -7000.0f);
}

TEST_F(AppFrameTest, HeldButtonsRunPlusBeforeAndMinusAfterTheDrawing) {
    input->mouse.held = {kRightButton};
    ASSERT_TRUE(runFrame());
    ASSERT_TRUE(runFrame());
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].argv0, "+jump");
    EXPECT_EQ(seen[0].presents, 0);
    EXPECT_EQ(seen[1].argv0, "-jump");
    EXPECT_EQ(seen[1].presents, 1);
    EXPECT_EQ(seen[2].argv0, "+jump");
    EXPECT_EQ(seen[3].argv0, "-jump");
    EXPECT_EQ(seen[3].presents, 2);

    seen.clear();
    input->mouse.held = {kLeftButton, kRightButton};
    ASSERT_TRUE(runFrame());
    std::vector<std::string> order;
    for (const Seen& s : seen) order.push_back(s.argv0);
    EXPECT_EQ(order, (std::vector<std::string>{"+jump", "+attack", "-jump", "-attack"}));
}

TEST_F(AppFrameTest, SuspendedDeviceStillRunsButtonLinesButDrawsNothing) {
    device->suspended = true;
    input->mouse.held = {kRightButton};
    ASSERT_TRUE(runFrame(10, 10));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].argv0, "+jump");
    EXPECT_EQ(seen[1].argv0, "-jump");
    EXPECT_EQ(device->count("clear"), 0);
    EXPECT_EQ(device->count("beginScene"), 0);
    EXPECT_EQ(device->count("present"), 0);
    EXPECT_FLOAT_EQ(viewAngles.x, -1.0f);  // the view still turns
}

TEST_F(AppFrameTest, KeyboardEventsGoThroughTheBindingsInOrder) {
    keyBindings[0x11] = "+apptestkey";
    input->keyboard.press(0x11);
    input->keyboard.release(0x11);
    ASSERT_TRUE(runFrame());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].argv0, "+apptestkey");
    EXPECT_EQ(seen[1].argv0, "-apptestkey");
    EXPECT_EQ(seen[1].presents, 0);  // before the drawing
}

// A key whose command holds the frame for a click (a map load from the console): the frame's
// later keys still run once, and the keys pressed and released during the wait follow at the
// next frame, in order, so no key stays held that was released.
void clickWaitCommand() {
    recordCommand();
    waitForClick();
}

TEST_F(AppFrameTest, KeysOfAWaitReachTheBindingsAtTheNextFrameInOrder) {
    app = &a;
    C_AddCommand("apptestwait", clickWaitCommand);
    C_AddCommand("+apptestleft", recordCommand);
    C_AddCommand("apptestjump", recordCommand);
    keyBindings[0x10] = "apptestwait";
    keyBindings[0x11] = "+apptestkey";
    keyBindings[0x1E] = "+apptestleft";
    keyBindings[0x39] = "apptestjump";
    using vok::input::Inputevent;
    input->onUpdate = [](FakeInputserver& server) {
        // Update 1 is the first frame's; 2 to 4 are the wait's polls.
        if (server.updates == 2) server.keyboard.events = {{0, 0x1E, 1}, {0, 0x11, 1}};
        if (server.updates == 3) server.keyboard.events = {{0, 0x1E, 0}};
        if (server.updates == 4) {
            server.keyboard.events = {{0, 0x11, 0}};
            server.mouse.held = {kLeftButton};
        }
    };
    input->keyboard.press(0x39);
    input->keyboard.press(0x10);
    input->keyboard.press(0x1E);
    input->keyboard.release(0x1E);
    ASSERT_TRUE(runFrame());
    input->mouse.held.clear();
    input->keyboard.press(0x39);
    ASSERT_TRUE(runFrame());

    std::vector<std::string> order;  // the click's own "+attack" aside
    for (const Seen& s : seen)
        if (s.argv0.find("apptest") != std::string::npos) order.push_back(s.argv0);
    EXPECT_EQ(order, (std::vector<std::string>{"apptestjump", "apptestwait", "+apptestleft", "-apptestleft",
                                               "+apptestleft", "+apptestkey", "-apptestleft", "-apptestkey",
                                               "apptestjump"}));
    EXPECT_TRUE(a.waitKeyEvents.empty());
}

TEST_F(AppFrameTest, QuitEndsTheLoopAfterThePresentedFrame) {
    quitRequested = true;
    EXPECT_FALSE(runFrame());
    EXPECT_EQ(device->count("present"), 1);
}

TEST_F(AppFrameTest, MainloopReturnsAtOnceWhenTheDeviceAsksToQuit) {
    device->quit = true;
    a.mainloop();
    EXPECT_EQ(input->updates, 0);
    EXPECT_TRUE(device->calls.empty());
}

TEST_F(AppFrameTest, MainloopFollowsWindowActivation) {
    struct Case {
        int windowEvent;
        const char* cursor;
        int acquires, unacquires;
    };
    const Case cases[] = {{0, "1", 0, 1}, {1, "0", 1, 0}, {7, nullptr, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowEvent);
        device->reset();
        input->acquires = input->unacquires = 0;
        device->windowEventResult = c.windowEvent;
        input->keyboard.held = {kEscape};  // the first frame ends the loop
        const int updatesBefore = input->updates;
        a.mainloop();
        EXPECT_EQ(input->updates, updatesBefore + 1);
        EXPECT_EQ(input->acquires, c.acquires);
        EXPECT_EQ(input->unacquires, c.unacquires);
        std::vector<std::string> cursor;
        for (const auto& call : device->calls)
            if (call.name == "showCursor") cursor.push_back(call.args);
        EXPECT_EQ(cursor, c.cursor ? std::vector<std::string>{c.cursor} : std::vector<std::string>{});
    }
}

// The wait ends at the left button, at Escape and at a close request, whichever comes first;
// it draws nothing and follows the window's focus on every poll.
TEST_F(AppFrameTest, WaitForClickEndsAtTheLeftButtonEscapeOrAClose) {
    enum End { Click, Escape, Close };
    static End end;
    for (End e : {Click, Escape, Close}) {
        SCOPED_TRACE(e);
        end = e;
        device->reset();
        device->quit = false;
        input->updates = 0;
        input->keyboard.held.clear();
        input->mouse.held.clear();
        input->onUpdate = [](FakeInputserver& server) {
            if (server.updates == 3) {
                if (end == Click) server.mouse.held = {kLeftButton};
                if (end == Escape) server.keyboard.held = {kEscape};
                if (end == Close) static_cast<RecordingVideodevice*>(videodevice)->quit = true;
            }
            if (server.updates == 20) server.mouse.held = {kLeftButton};  // ends a wait that missed it
        };
        a.waitForClick();
        EXPECT_EQ(input->updates, 3);
        EXPECT_EQ(device->count("handleWindowEvents"), 3);
        EXPECT_EQ(device->count("present"), 0);
    }
    device->quit = false;
}

// The press that started the load is still held when the wait begins: the wait ends at the
// next press, not at that one.
TEST_F(AppFrameTest, WaitForClickNeedsAPressMadeDuringTheWait) {
    input->mouse.held = {kLeftButton};
    input->onUpdate = [](FakeInputserver& server) {
        if (server.updates == 4) server.mouse.held.clear();
        if (server.updates == 7) server.mouse.held = {kLeftButton};
    };
    a.waitForClick();
    EXPECT_EQ(input->updates, 7);
}

// Focus lost while waiting releases the input and focus regained takes it again, so a click
// made after the window came back ends the wait.
TEST_F(AppFrameTest, WaitForClickFollowsWindowActivation) {
    device->windowEventResult = 0;
    input->onUpdate = [](FakeInputserver& server) {
        auto* device = static_cast<RecordingVideodevice*>(videodevice);
        if (server.updates == 2) device->windowEventResult = 1;
        if (server.updates == 3 && server.acquired) server.mouse.held = {kLeftButton};
        if (server.updates == 20) server.mouse.held = {kLeftButton};  // ends a wait that missed it
    };
    a.waitForClick();
    EXPECT_EQ(input->unacquires, 1);
    EXPECT_EQ(input->acquires, 1);
    EXPECT_EQ(input->updates, 3);
}

TEST(FormatCodes, ColourAndDepthBitsMapToDeviceCodes) {
    const struct { int bits, code; } colour[] = {{16, 10}, {24, 0}, {32, 4}, {8, 4}, {15, 4}, {0, 4}};
    for (const auto& c : colour) EXPECT_EQ(colorFormatCode(c.bits), c.code) << c.bits;
    const struct { int bits, code; } depth[] = {{16, 21}, {24, 22}, {32, 23}, {15, 21}, {8, 21}, {-1, 21}};
    for (const auto& d : depth) EXPECT_EQ(depthFormatCode(d.bits), d.code) << d.bits;
}

}  // namespace
