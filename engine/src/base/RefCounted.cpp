/*
 * Counts objects of BaseMemObj and ManagedMemObj types by routing their class operator new and
 * delete through InstanceCount, which puts a Header in front of each block recording the counting
 * session it was made in. start() opens a new session and zeroes both counters, and end() stops
 * counting new allocations. release() lowers alive only for blocks from the current session, so
 * objects from earlier sessions, or made while counting was off, leave the counts alone.
 * RefCounted::release deletes the object once its reference count drops to zero or below.
 */
#include "vok/base/RefCounted.h"

#include <new>

#include "InstanceCount.h"

namespace vok::base {

namespace detail {

namespace {

// Session 0 means "not counted".
struct Counters {
    unsigned session = 0;
    unsigned nextSession = 1;
    bool active = false;
    long allocated = 0;
    long alive = 0;
};

Counters& counters() {
    static Counters c;
    return c;
}

// Keeps the object behind it aligned as ::operator new would.
struct alignas(alignof(std::max_align_t)) Header {
    unsigned session;
};

}  // namespace

void InstanceCount::start() {
    Counters& c = counters();
    c.session = c.nextSession++;
    // Skips 0 on wrap-around, because session 0 marks blocks that are not counted.
    if (c.nextSession == 0) c.nextSession = 1;
    c.active = true;
    c.allocated = 0;
    c.alive = 0;
}

void InstanceCount::end() { counters().active = false; }

long InstanceCount::allocated() { return counters().allocated; }

long InstanceCount::alive() { return counters().alive; }

void* InstanceCount::allocate(std::size_t size) {
    // The header sits before the object and the caller gets h + 1, so release() must step back by
    // one Header to find the block start.
    void* raw = ::operator new(sizeof(Header) + size);
    auto* h = static_cast<Header*>(raw);
    Counters& c = counters();
    h->session = c.active ? c.session : 0;
    if (c.active) {
        ++c.allocated;
        ++c.alive;
    }
    return h + 1;
}

void InstanceCount::release(void* p) noexcept {
    if (!p) return;
    Header* h = static_cast<Header*>(p) - 1;
    Counters& c = counters();
    // A block allocated in session 1 and freed after start() began session 2 leaves alive
    // unchanged, so a new session counts only its own objects.
    if (h->session != 0 && h->session == c.session) --c.alive;
    ::operator delete(h);
}

}  // namespace detail

void* BaseMemObj::operator new(std::size_t size) { return detail::InstanceCount::allocate(size); }
void BaseMemObj::operator delete(void* p) noexcept { detail::InstanceCount::release(p); }
void* BaseMemObj::operator new[](std::size_t size) { return detail::InstanceCount::allocate(size); }
void BaseMemObj::operator delete[](void* p) noexcept { detail::InstanceCount::release(p); }

void* ManagedMemObj::operator new(std::size_t size) { return detail::InstanceCount::allocate(size); }
void ManagedMemObj::operator delete(void* p) noexcept { detail::InstanceCount::release(p); }

int RefCounted::release() {
    int left = --refs_;
    if (left <= 0) delete this;
    return left;
}

}  // namespace vok::base
