#include "vok/base/Timer.h"

#include <chrono>

namespace vok::base {

namespace {

std::int64_t now() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Timer::Timer(bool start) {
    if (start) {
        update();
        startMark = tickCount;
    }
}

void Timer::update() {
    std::int64_t t = now();
    // The first reading has no previous one to measure from.
    ticksBetweenUpdates = read_ ? t - tickCount : 0;
    tickCount = tickCount2 = t;
    read_ = true;
}

}  // namespace vok::base
