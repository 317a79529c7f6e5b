/*
 * Checks the global log stream and the instance counter. logstream() returns one shared stream
 * that forwards to whatever target logstream(target) last set, and drops text while no target is
 * set or once that target is destroyed. log(tag, type) writes a tag and severity prefix before the
 * message. Between startInstanceLogging() and endInstanceLogging(), allocations of the test's
 * BaseMemObj and ManagedMemObj types are counted. The fixture resets the target after each test so
 * no test inherits another's target.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vok/base/Localfile.h"
#include "vok/base/Log.h"
#include "vok/base/RefCounted.h"

namespace fs = std::filesystem;
using namespace vok::base;

namespace {

// Copies the stream's whole buffer, not just the bytes after its position, so the check sees
// everything written to it.
std::string textOf(const MemStreamable& m) { return std::string(m.data().begin(), m.data().end()); }

class LogTest : public ::testing::Test {
protected:
    // Resetting here keeps a failed assertion from leaving the next test writing into this test's
    // target.
    void TearDown() override { resetLogstream(); }
};

// Deriving from BaseMemObj is what puts new and delete of this type under the instance counter.
struct Counted : BaseMemObj {
    int payload[3] = {};
};

// Combines the counted base with RefCounted so the test can free one object through release()
// rather than delete.
struct Managed : ManagedMemObj, RefCounted {};

}  // namespace

// Text written before a target is set never shows up later. After resetLogstream() the old target
// gets nothing more.
TEST_F(LogTest, DropsTextUntilTargetIsSet) {
    logstream() << "lost\n";
    MemStreamable target;
    Streamable& s = logstream(target);
    // logstream(target) returns the log stream itself, not the target, so later writes through s
    // still pass through the log.
    EXPECT_EQ(&s, &logstream());
    logstream() << "kept " << 7 << "\n";
    s.writeStr("more");
    EXPECT_EQ(textOf(target), "kept 7\nmore");
    resetLogstream();
    logstream() << "lost again";
    EXPECT_EQ(textOf(target), "kept 7\nmore");
    // Making the log stream its own target must not loop.
    logstream(logstream()) << "x";
}

// The target leaves the log when it is destroyed, so later writes are dropped until a new target
// is set.
TEST_F(LogTest, DestroyedTargetLeavesTheLog) {
    {
        MemStreamable shortLived;
        logstream(shortLived);
        logstream() << "a";
    }
    logstream() << "after the target is gone\n";  // dropped, not written to freed memory
    MemStreamable next;
    logstream(next) << "b";
    EXPECT_EQ(textOf(next), "b");
}

// INFO, DEBUG and NOTICE add no label after "tag: ". WARNING and ERROR add "WARNING: " and "ERROR:
// ".
TEST_F(LogTest, TagFormats) {
    struct Case {
        Logtype type;
        const char* text;
    };
    const Case cases[] = {
        {LOG_INFO, "App::mainloop: text\n"},
        {LOG_DEBUG, "App::mainloop: text\n"},
        {LOG_NOTICE, "App::mainloop: text\n"},
        {LOG_WARNING, "App::mainloop: WARNING: text\n"},
        {LOG_ERROR, "App::mainloop: ERROR: text\n"},
    };
    for (const Case& c : cases) {
        MemStreamable target;
        logstream(target);
        // The prefix goes out when log() is called, and the returned stream takes the message
        // text.
        log("App::mainloop", c.type) << "text\n";
        EXPECT_EQ(textOf(target), c.text);
    }
    MemStreamable target;
    logstream(target);
    log(nullptr, LOG_ERROR) << "x";
    // A null tag writes as empty, but the ": " separator stays.
    EXPECT_EQ(textOf(target), ": ERROR: x");
}

// The file is read through a second handle while the log still holds it open. The text can only be
// there if the log flushes after each write. The pid keeps the name unique between concurrent
// runs.
TEST_F(LogTest, FileTargetIsFlushedAfterEveryWrite) {
    const fs::path path = fs::temp_directory_path() / ("vok_log_" + std::to_string(getpid()) + ".log");
    {
        Localfile file(path.string(), "wt");
        ASSERT_TRUE(file.streamIsOk());
        logstream(file);
        log("main()", LOG_ERROR) << "no video device\n";
        // Read through a second handle while the log file is still open.
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "main(): ERROR: no video device\n");
        // Detaches the log before the Localfile is destroyed at the end of the block.
        resetLogstream();
    }
    // Removed after the block, once the file handle is closed.
    fs::remove(path);
}

// Trace: start, then a, arr and m are live, giving 3. delete a leaves 2, and delete before leaves
// 2 because it was never counted. delete[] arr leaves 1, and release() on m leaves 0. leak brings
// it to 1. Allocations: a, arr, m and leak, giving 4.
TEST_F(LogTest, InstanceStatsCountLiveObjects) {
    Counted* before = new Counted;  // made before counting starts: never counted
    startInstanceLogging();
    Counted* a = new Counted;
    Counted* arr = new Counted[4];
    Managed* m = new Managed;
    // The new[] of four objects counts as one allocation, so the 3 is a, arr and m.
    EXPECT_EQ(liveInstances(), 3);
    delete a;
    delete before;
    EXPECT_EQ(liveInstances(), 2);
    delete[] arr;
    EXPECT_EQ(m->release(), 0);

    Counted* leak = new Counted;
    MemStreamable target;
    logstream(target);
    dumpInstanceLoggingStats();
    // Expects one summary line with the allocations made since counting started and those not yet
    // freed.
    EXPECT_EQ(textOf(target), "Instance stats: 4 objects allocated, 1 still alive\n");
    endInstanceLogging();

    // Counting has ended, so after is not added, yet leak still reads as alive. Deleting both
    // gives 0, and deleting after does not take the count below zero.
    Counted* after = new Counted;  // counting has ended
    EXPECT_EQ(liveInstances(), 1);
    delete leak;
    delete after;
    EXPECT_EQ(liveInstances(), 0);

    // A new session does not count objects of the last one.
    startInstanceLogging();
    Counted* old = new Counted;
    // Starting again clears the session, so deleting old from the previous session leaves the
    // count at 0, not -1.
    startInstanceLogging();
    delete old;
    EXPECT_EQ(liveInstances(), 0);
    endInstanceLogging();
}
