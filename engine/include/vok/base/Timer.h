// A monotonic clock with 64-bit tick counts that the program reads directly after update().
#pragma once

#include <cstdint>

namespace vok::base {

class Timer {
public:
    // start: take the first reading at once (update()) and set the start mark to it.
    explicit Timer(bool start = true);
    virtual ~Timer() = default;

    // Reads the clock: ticksBetweenUpdates becomes the ticks since the previous reading (0 for
    // the first), then tickCount and tickCount2 take the new reading.
    void update();
    double elapsedSeconds() const {
        return static_cast<double>(tickCount - startMark) / static_cast<double>(ticksPerSecond);
    }

    std::int64_t startMark = 0;            // set by the program
    std::int64_t tickCount = 0;            // tick count at the last update
    std::int64_t tickCount2 = 0;           // the same reading (second counter)
    std::int64_t ticksPerSecond = 1'000'000'000;  // nanoseconds
    std::int64_t ticksBetweenUpdates = 0;  // ticks between the last two updates

private:
    bool read_ = false;
};

}  // namespace vok::base
