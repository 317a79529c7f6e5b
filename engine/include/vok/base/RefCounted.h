// Reference counting and the two class allocators of engine objects.
#pragma once

#include <cstddef>

namespace vok::base {

// Objects allocated through these count as live instances (see Log.h).
class BaseMemObj {
public:
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;
    static void* operator new[](std::size_t size);
    static void operator delete[](void* p) noexcept;
protected:
    ~BaseMemObj() = default;
};

class ManagedMemObj {
public:
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;
protected:
    ~ManagedMemObj() = default;
};

// Intrusive count: starts at 1 (the creator's reference); release() deletes at 0.
class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;
    virtual ~RefCounted() = default;

    void addRef() { ++refs_; }
    // Returns the count after the release; the object is deleted when it reaches 0.
    int release();
    int refCount() const { return refs_; }

private:
    int refs_ = 1;
};

using BaseRefCounted = RefCounted;

}  // namespace vok::base
