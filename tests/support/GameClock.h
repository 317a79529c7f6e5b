// The game's frame clock set by hand, for tests and benchmarks of the game code.
#pragma once

#include <chrono>
#include <cstdint>

#include "game/g_local.h"

// Makes dt the next frame time that G_UpdateFrameTime measures: the frame timer is set back by
// dt on a clock so fine that the real time until the reading does not show in a float.
inline void primeFrameTime(float dt) {
    constexpr std::int64_t kTicksPerSecond = 1'000'000'000'000'000;  // 1e15
    std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    frameTimer.ticksPerSecond = kTicksPerSecond;
    frameTimer.tickCount = now - static_cast<std::int64_t>(static_cast<double>(dt) * kTicksPerSecond + 0.5);
}

// The game's frame times for the next reads of G_FrameTime and G_PrevFrameTime: the clock is
// wound back by the wanted time at a resolution fine enough that the few nanoseconds the
// update itself takes vanish in the float.
inline void setFrameTimes(float frame, float prev) {
    const std::int64_t perSecond = 1'000'000'000'000'000;
    frameTimer.update();
    frameTimer.ticksPerSecond = perSecond;
    frameTimer.ticksBetweenUpdates = static_cast<std::int64_t>(double(prev) * double(perSecond));
    frameTimer.tickCount -= static_cast<std::int64_t>(double(frame) * double(perSecond));
    G_UpdateFrameTime();
    frameTimer.ticksPerSecond = 1'000'000'000;
}
