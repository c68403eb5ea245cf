#pragma once

// Counts the heap allocations and frees a thread makes while it is armed. Only the thread that
// plays the audio side arms it, so the loader and streamer threads, which allocate freely, are
// not counted. The global allocation functions are replaced here: include this header in exactly
// one source file of a test program.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace AllocationCounter
{
    inline thread_local bool armed = false;
    inline std::atomic<int> allocations { 0 };
    inline std::atomic<int> frees { 0 };

    inline void reset()
    {
        allocations = 0;
        frees = 0;
    }

    /** Arms the counter on this thread for its lifetime. */
    struct Scope
    {
        Scope() { armed = true; }
        ~Scope() { armed = false; }
    };

    inline void* allocate (std::size_t size)
    {
        if (armed)
            allocations.fetch_add (1, std::memory_order_relaxed);

        return std::malloc (size == 0 ? 1 : size);
    }

    inline void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        if (armed)
            allocations.fetch_add (1, std::memory_order_relaxed);

        const auto align = std::max ((std::size_t) alignment, sizeof (void*));
        return std::aligned_alloc (align, (size + align - 1) / align * align);
    }

    inline void release (void* p) noexcept
    {
        if (armed && p != nullptr)
            frees.fetch_add (1, std::memory_order_relaxed);

        std::free (p);
    }
}

void* operator new (std::size_t size)
{
    if (auto* p = AllocationCounter::allocate (size))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    if (auto* p = AllocationCounter::allocate (size))
        return p;

    throw std::bad_alloc();
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return AllocationCounter::allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return AllocationCounter::allocate (size); }

void* operator new (std::size_t size, std::align_val_t alignment)
{
    if (auto* p = AllocationCounter::allocateAligned (size, alignment))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    if (auto* p = AllocationCounter::allocateAligned (size, alignment))
        return p;

    throw std::bad_alloc();
}

// The counting operators above take their memory from malloc, so free is the matching release; GCC
// cannot see that through the replaced operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void operator delete (void* p) noexcept
{
    AllocationCounter::release (p);
}
void operator delete[] (void* p) noexcept { AllocationCounter::release (p); }
void operator delete (void* p, std::size_t) noexcept { AllocationCounter::release (p); }
void operator delete[] (void* p, std::size_t) noexcept { AllocationCounter::release (p); }
void operator delete (void* p, std::align_val_t) noexcept { AllocationCounter::release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { AllocationCounter::release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { AllocationCounter::release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { AllocationCounter::release (p); }
