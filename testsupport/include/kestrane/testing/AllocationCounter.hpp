#pragma once

// Replaces the program's global allocation functions with counting ones, so a test can show that a
// path (the audio thread's block path, above all) allocates nothing. Include it from exactly one source
// file of a test program: it defines the replacements.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace kestrane::testing {

inline std::atomic<std::size_t> allocationCount{0};
// The calling thread's own allocations and releases, for paths that run beside threads allocating freely.
inline thread_local std::size_t threadMemoryCalls = 0;

inline void* countedAllocation(std::size_t size, std::size_t alignment) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    ++threadMemoryCalls;
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    void* memory = alignment <= alignof(std::max_align_t)
                       ? std::malloc(size == 0 ? 1 : size)
                       : std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

inline void* countedAllocationOrNull(std::size_t size, std::size_t alignment) noexcept {
    try {
        return countedAllocation(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

// How many allocations, on any thread, happened while `work` ran.
template <class Work>
std::size_t allocationsDuring(Work&& work) {
    const std::size_t before = allocationCount.load();
    work();
    return allocationCount.load() - before;
}

// How many allocations and releases the calling thread made while `work` ran.
template <class Work>
std::size_t memoryCallsOnThisThreadDuring(Work&& work) {
    const std::size_t before = threadMemoryCalls;
    work();
    return threadMemoryCalls - before;
}

inline void countedRelease(void* memory) noexcept {
    if (memory != nullptr) {
        ++threadMemoryCalls;
    }
    std::free(memory);
}

}  // namespace kestrane::testing

void* operator new(std::size_t size) { return kestrane::testing::countedAllocation(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return kestrane::testing::countedAllocation(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return kestrane::testing::countedAllocation(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return kestrane::testing::countedAllocation(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* memory) noexcept { kestrane::testing::countedRelease(memory); }
void operator delete[](void* memory) noexcept { kestrane::testing::countedRelease(memory); }
void operator delete(void* memory, std::size_t) noexcept { kestrane::testing::countedRelease(memory); }
void operator delete[](void* memory, std::size_t) noexcept { kestrane::testing::countedRelease(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { kestrane::testing::countedRelease(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { kestrane::testing::countedRelease(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    kestrane::testing::countedRelease(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    kestrane::testing::countedRelease(memory);
}
// The non-throwing forms too (libraries such as simdjson allocate with them): left to the sanitizer's own,
// their memory would come back through the free above and be reported as a mismatched pair.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return kestrane::testing::countedAllocationOrNull(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return kestrane::testing::countedAllocationOrNull(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return kestrane::testing::countedAllocationOrNull(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return kestrane::testing::countedAllocationOrNull(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* memory, const std::nothrow_t&) noexcept { kestrane::testing::countedRelease(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { kestrane::testing::countedRelease(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    kestrane::testing::countedRelease(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    kestrane::testing::countedRelease(memory);
}
