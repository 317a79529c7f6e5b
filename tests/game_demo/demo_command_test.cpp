// "record", "play" and "stop", the playback step and its pace-keeping wait.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include "FakeInputserver.h"
#include "RecordingVideodevice.h"
#include "demo_fixture.h"
#include "shell/app.h"
#include "tests/support/AppOnFakes.h"
#include "shell/cmd.h"
#include "shell/console.h"
#include "shell/keys_internal.h"
#include "vok/scene/Q3BSP.h"

namespace demotest {
namespace {

using DemoCommandTest = DemoTest;

bool mapLoaded() { return worldBsp && worldBsp->isValid(); }

TEST_F(DemoCommandTest, StopAnswersByState) {
    C_ExecuteLine("stop");
    EXPECT_EQ(console(), "");
    EXPECT_EQ(demoState, DEMO_IDLE);

    C_ExecuteLine("map room");
    C_ExecuteLine("record rec");
    ASSERT_EQ(demoState, DEMO_RECORDING);
    clearConsole();
    C_ExecuteLine("stop");
    EXPECT_EQ(console(), "stopped demo\n");
    EXPECT_EQ(demoState, DEMO_IDLE);
    EXPECT_FALSE(demoOutFile.is_open());
    EXPECT_TRUE(mapLoaded());  // a recording's map stays

    C_ExecuteLine("play rec");
    ASSERT_EQ(demoState, DEMO_PLAYING);
    clearConsole();
    C_ExecuteLine("stop");
    EXPECT_EQ(console(), "");
    EXPECT_EQ(demoState, DEMO_IDLE);
    EXPECT_FALSE(demoInFile.is_open());
    EXPECT_FALSE(mapLoaded());  // a playback's map is unloaded
    EXPECT_EQ(worldEntities[0], nullptr);
}

TEST_F(DemoCommandTest, RecordRefusals) {
    C_ExecuteLine("record");
    EXPECT_EQ(console(), "Usage: record demoname\n");
    clearConsole();
    C_ExecuteLine("record nomap");
    EXPECT_EQ(console(), "no map loaded\n");
    EXPECT_FALSE(std::filesystem::exists("nomap.vdm"));

    // A file that cannot be created: the message all the same, nothing recorded.
    C_ExecuteLine("map room");
    clearConsole();
    C_ExecuteLine("record nosuchdir/x");
    EXPECT_EQ(console(), "recording to nosuchdir/x\n");
    EXPECT_EQ(demoState, DEMO_IDLE);
    ASSERT_EQ(mkfifo("pipe.vdm", 0644), 0);
    alarm(30);
    C_ExecuteLine("record pipe");
    alarm(0);
    EXPECT_EQ(demoState, DEMO_IDLE);
    EXPECT_TRUE(std::filesystem::is_fifo("pipe.vdm"));
    // The next record opens afresh.
    C_ExecuteLine("record fine");
    EXPECT_EQ(demoState, DEMO_RECORDING);
    EXPECT_TRUE(std::filesystem::exists("fine.vdm"));

    // During playback: the playback ends first, which unloads its map.
    C_ExecuteLine("stop");
    C_ExecuteLine("play fine");
    ASSERT_EQ(demoState, DEMO_PLAYING);
    clearConsole();
    C_ExecuteLine("record again");
    EXPECT_EQ(console(), "no map loaded\n");
    EXPECT_EQ(demoState, DEMO_IDLE);
    EXPECT_FALSE(demoInFile.is_open());
}

TEST_F(DemoCommandTest, RecordWhileRecordingEndsTheFirstFile) {
    C_ExecuteLine("map room");
    C_ExecuteLine("record a");
    clearConsole();
    C_ExecuteLine("record b");
    EXPECT_EQ(console(), "stopped demo\nrecording to b\n");
    EXPECT_EQ(readFile("a.vdm"), "veltodemo 5\nroom\n-1");
    EXPECT_EQ(demoState, DEMO_RECORDING);
}

TEST_F(DemoCommandTest, PlayRefusesBadFiles) {
    writeFile("text.vdm", "hello 5 room\n");
    writeFile("v4.vdm", "veltodemo 4\nroom\n-1");
    writeFile("vx.vdm", "veltodemo five\nroom\n-1");
    writeFile("empty.vdm", "");
    writeFile("nomap.vdm", "veltodemo 5\nnosuchmap\n0 0\n-1");
    ASSERT_EQ(mkfifo("pipe.vdm", 0644), 0);  // a blocking open would wait for a writer
    alarm(30);                               // a hang ends the test process
    struct Case {
        const char* line;
        const char* console;
    } cases[] = {
        {"play", "Usage: play demoname\n"},
        {"play missing", "can not open missing\n"},
        {"play text", "text is not a demo file\n"},
        {"play empty", "empty is not a demo file\n"},
        {"play v4", "wrong demo file version, 4 should be 5\n"},
        {"play vx", "wrong demo file version, 0 should be 5\n"},
        {"play nomap", "playing nomap\nnosuchmap.bsp could not be found\n"},
        {"play pipe", "can not open pipe\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        clearConsole();
        C_ExecuteLine(c.line);
        EXPECT_EQ(console(), c.console);
        EXPECT_EQ(demoState, DEMO_IDLE);
        EXPECT_FALSE(demoInFile.is_open());
        EXPECT_FALSE(mapLoaded());
    }
    alarm(0);
}

TEST_F(DemoCommandTest, PlayLoadsTheRecordedMap) {
    writeFile("good.vdm", "veltodemo 5\nroom\n0 0\n-1");
    C_ExecuteLine("play good");
    EXPECT_EQ(console(), "playing good\n");
    EXPECT_EQ(demoState, DEMO_PLAYING);
    EXPECT_TRUE(demoInFile.is_open());
    EXPECT_TRUE(mapLoaded());
    EXPECT_EQ(currentMapName, "room");
    // "map" during playback ends it first.
    C_ExecuteLine("map room");
    EXPECT_EQ(demoState, DEMO_IDLE);
    EXPECT_FALSE(demoInFile.is_open());
}

TEST_F(DemoCommandTest, PlaybackAppliesDueRecordsAndEndsAtTheMarker) {
    // Two records at 0 are due at once; 30 ms is the first not yet due and is held for.
    writeFile("p.vdm",
              "veltodemo 5\nroom\n"
              "0\n1\n0\n1 1 1\n0 0 0\n"
              "0\n2\n1\n5 5 5\n5 5 5\n0\n2 2 2\n0 0 0\n"
              "300\n1\n3\n3 3 3\n1 2 3\n"
              "-1");
    C_ExecuteLine("play p");
    ASSERT_EQ(demoState, DEMO_PLAYING);
    G_DemoStep();
    EXPECT_GE(G_DemoTime(), 300.0);  // held until the record was due
    EXPECT_EQ(worldEntities[0]->origin().x, 2.0f);
    EXPECT_EQ(worldEntities[kPlayerSlot]->origin().x, 3.0f);
    EXPECT_EQ(worldEntities[kPlayerSlot]->angles().z, 3.0f);
    EXPECT_EQ(demoState, DEMO_PLAYING);

    G_DemoStep();  // the end marker
    EXPECT_EQ(demoState, DEMO_IDLE);
    EXPECT_FALSE(demoInFile.is_open());
    EXPECT_FALSE(mapLoaded());
}

TEST_F(DemoCommandTest, PlaybackEndsCleanlyOnCutAndBadFiles) {
    struct Case {
        const char* name;
        const char* body;
    } cases[] = {
        {"end of file without marker", "0 0\n"},
        {"cut inside a record", "0 1 3 1 2"},
        {"text for a number", "0 1 3 1 2 3 a b c"},
        {"huge count", "0 2000000000 3 1 2 3 4 5 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("bad.vdm", std::string("veltodemo 5\nroom\n") + c.body);
        C_ExecuteLine("play bad");
        ASSERT_EQ(demoState, DEMO_PLAYING);
        G_DemoStep();
        EXPECT_EQ(demoState, DEMO_IDLE);
        EXPECT_FALSE(demoInFile.is_open());
        EXPECT_FALSE(mapLoaded());
    }
}

int interruptCalls = 0;
bool interruptAtSecondCall(double) { return ++interruptCalls >= 2; }

TEST_F(DemoCommandTest, WaitForAFarRecordEndsWhenInterrupted) {
    writeFile("far.vdm", "veltodemo 5\nroom\n9000000000000000000\n1\n3\n4 4 4\n0 0 0\n-1");
    C_ExecuteLine("play far");
    demoWaitInterrupt = interruptAtSecondCall;
    interruptCalls = 0;
    G_DemoStep();
    EXPECT_EQ(interruptCalls, 2);
    EXPECT_EQ(worldEntities[kPlayerSlot]->origin().x, 4.0f);
    EXPECT_EQ(demoState, DEMO_PLAYING);
}

// The wait's own check, on the recording video device and the fake input server.
class DemoWaitInterruptTest : public ::testing::Test, protected AppOnFakes {
protected:
    void SetUp() override { installApp(); }
    void TearDown() override { uninstallApp(); }
};

TEST_F(DemoWaitInterruptTest, WindowCloseAndEscapeEndTheWait) {
    EXPECT_FALSE(G_DemoWaitInterrupted(0.0));
    EXPECT_FALSE(G_DemoWaitInterrupted(1.0));

    // Escape: only a long wait reads the keyboard, so a short one leaves the key events queued.
    input->keyboard.held = {1};
    input->keyboard.press(0x11);
    const int updates = input->updates;
    EXPECT_FALSE(G_DemoWaitInterrupted(0.001));
    EXPECT_EQ(input->updates, updates);
    EXPECT_TRUE(G_DemoWaitInterrupted(1.0));
    EXPECT_TRUE(quitRequested);  // the frame in progress is the last

    quitRequested = false;
    input->keyboard.held.clear();
    device->quit = true;
    EXPECT_TRUE(G_DemoWaitInterrupted(0.0));
    EXPECT_FALSE(quitRequested);  // the main loop ends on the device's own request
}

TEST_F(DemoWaitInterruptTest, WindowActivationDuringTheWaitReachesTheInput) {
    device->windowEventResult = 0;
    G_DemoWaitInterrupted(0.0);
    EXPECT_EQ(input->unacquires, 1);
    device->windowEventResult = 1;
    G_DemoWaitInterrupted(0.0);
    EXPECT_EQ(input->acquires, 1);
}

// Keys pressed and released while a playback holds the frame for a far record reach the
// bindings after the wait, in order and before the next frame's own: none is lost, and none
// stays held that was released.
std::vector<std::string> keyLines;
void recordKeyLine() { keyLines.push_back(C_Argv(0).STLstring()); }

class DemoWaitKeysTest : public DemoTest, protected AppOnFakes {
protected:
    void SetUp() override {
        DemoTest::SetUp();
        installApp();
        keyLines.clear();
        for (const char* line : {"+demotestforward", "+demotestleft", "demotestconsole", "demotestjump"})
            C_AddCommand(line, recordKeyLine);
        keyBindings[0x11] = "+demotestforward";
        keyBindings[0x1E] = "+demotestleft";
        keyBindings[0x29] = "demotestconsole";
        keyBindings[0x39] = "demotestjump";
    }
    void TearDown() override {
        for (int key : {0x11, 0x1E, 0x29, 0x39}) keyBindings[key].clear();
        uninstallApp();
        DemoTest::TearDown();
    }
};

TEST_F(DemoWaitKeysTest, KeysOfALongWaitReachTheBindingsInOrderAfterIt) {
    // The second record is due 0.3 s after the start: a standstill.
    writeFile("still.vdm",
              "veltodemo 5\nroom\n"
              "0\n1\n3\n1 1 1\n0 0 0\n"
              "3000\n1\n3\n2 2 2\n0 0 0\n"
              "-1");
    C_ExecuteLine("play still");
    ASSERT_EQ(demoState, DEMO_PLAYING);
    input->onUpdate = [](FakeInputserver& server) {
        using vok::input::Inputevent;
        const std::vector<Inputevent> byUpdate[] = {
            {{0, 0x11, 1}},                 // W down
            {{0, 0x1E, 1}, {0, 0x29, 1}},   // A down, the console key
            {},
            {{0, 0x11, 0}, {0, 0x29, 0}},   // W up
            {{0, 0x1E, 0}},                 // A up
        };
        const int i = server.updates - 1;
        if (i < static_cast<int>(std::size(byUpdate))) server.keyboard.events = byUpdate[i];
    };
    G_DemoStep();
    ASSERT_GE(G_DemoTime(), 3000.0);
    ASSERT_EQ(worldEntities[kPlayerSlot]->origin().x, 2.0f);
    ASSERT_GE(input->updates, 5);  // the wait read the input

    G_CmdStop();
    if (C_IsConsoleOpen()) C_ExecuteLine("toggle_console");
    input->onUpdate = nullptr;
    input->keyboard.press(0x39);
    input->update();
    ASSERT_TRUE(a.frame());
    EXPECT_EQ(keyLines, (std::vector<std::string>{"+demotestforward", "+demotestleft", "demotestconsole",
                                                  "-demotestforward", "-demotestleft", "demotestjump"}));
}

}  // namespace
}  // namespace demotest
