// Counting of objects made with the engine's class allocators.
#pragma once

#include <cstddef>

namespace vok::base::detail {

class InstanceCount {
public:
    // Starts a new counting session (counters back to zero).
    static void start();
    // Stops counting new objects; objects counted before still leave the count when deleted.
    static void end();
    static long allocated();
    static long alive();

    // Allocation with a small header that remembers the session that counted the object.
    static void* allocate(std::size_t size);
    static void release(void* p) noexcept;
};

}  // namespace vok::base::detail
