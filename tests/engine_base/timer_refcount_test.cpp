/*
 * Checks Timer and RefCounted. A started Timer reads the clock on construction, and each update()
 * records the new reading and the ticks since the previous one. RefCounted starts at one
 * reference, and release() returns the count left, deleting the object when it reaches zero.
 */
#include <gtest/gtest.h>

#include "vok/base/RefCounted.h"
#include "vok/base/Timer.h"

using vok::base::RefCounted;
using vok::base::Timer;

TEST(Timer, ReadingsAreMonotonicAndDeltasConsistent) {
    // Constructing with true takes a reading at once. tickCount2 and startMark match it, and
    // elapsed time is zero.
    Timer t(true);
    EXPECT_GT(t.ticksPerSecond, 0);
    EXPECT_GT(t.tickCount, 0);
    EXPECT_EQ(t.tickCount2, t.tickCount);
    EXPECT_EQ(t.ticksBetweenUpdates, 0);  // no earlier reading to measure from
    EXPECT_EQ(t.startMark, t.tickCount);
    EXPECT_EQ(t.elapsedSeconds(), 0.0);

    std::int64_t last = t.tickCount;
    for (int i = 0; i < 100; ++i) {
        t.update();
        EXPECT_GE(t.tickCount, last);
        // Each delta equals the difference between two successive readings, so the deltas add up
        // to the total ticks.
        EXPECT_EQ(t.ticksBetweenUpdates, t.tickCount - last);
        EXPECT_EQ(t.tickCount2, t.tickCount);
        last = t.tickCount;
    }
    EXPECT_GE(t.elapsedSeconds(), 0.0);

    // A second timer reads the same clock.
    Timer later(true);
    EXPECT_GE(later.tickCount, t.tickCount);
}

TEST(Timer, UnstartedTimerHasNoReading) {
    // Constructing with false takes no reading. The first update() takes one but reports a delta
    // of 0.
    Timer t(false);
    EXPECT_EQ(t.tickCount, 0);
    EXPECT_EQ(t.tickCount2, 0);
    t.update();
    EXPECT_GT(t.tickCount, 0);
    EXPECT_EQ(t.ticksBetweenUpdates, 0);
}

namespace {

// The destructor sets the caller's flag, so the test can see the moment release() deletes the
// object.
struct Probe : RefCounted {
    explicit Probe(bool* deleted) : deleted_(deleted) {}
    ~Probe() override { *deleted_ = true; }
    bool* deleted_;
};

}  // namespace

TEST(RefCounted, DeletesWhenLastReferenceGoes) {
    bool deleted = false;
    auto* p = new Probe(&deleted);
    // A new object starts with one reference, addRef raises it, and each release returns the count
    // that remains.
    EXPECT_EQ(p->refCount(), 1);
    p->addRef();
    p->addRef();
    EXPECT_EQ(p->refCount(), 3);
    EXPECT_EQ(p->release(), 2);
    EXPECT_EQ(p->release(), 1);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(p->release(), 0);
    EXPECT_TRUE(deleted);
}
