// The program's global allocation functions, replaced by counting ones (AllocationCounter.hpp). Compiled once
// here, so that a test program made of several files defines them once.

#include "kestrane/testing/AllocationCounter.hpp"

#include <cstdlib>
#include <new>

namespace kestrane::testing {

std::atomic<std::size_t> allocationCount{0};
thread_local std::size_t threadMemoryCalls = 0;

namespace {

void* countedAllocation(std::size_t size, std::size_t alignment) {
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

void* countedAllocationOrNull(std::size_t size, std::size_t alignment) noexcept {
    try {
        return countedAllocation(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

void countedRelease(void* memory) noexcept {
    if (memory != nullptr) {
        ++threadMemoryCalls;
    }
    std::free(memory);
}

}  // namespace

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
