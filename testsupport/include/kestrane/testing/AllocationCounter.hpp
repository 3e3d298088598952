#pragma once

// Counts the program's allocations, so a test can show that a path (the audio thread's block path, above
// all) allocates nothing: every call of malloc, calloc, realloc, posix_memalign, aligned_alloc and memalign,
// from any library, and every operator new (which allocates through them). The counting replacements live
// in the kestrane_testing_allocations library: a test program that uses these helpers links it, and any
// number of its files may include this header.

#include <atomic>
#include <cstddef>

namespace kestrane::testing {

extern std::atomic<std::size_t> allocationCount;
// The calling thread's own allocations and releases, for paths that run beside threads allocating freely.
extern thread_local std::size_t threadMemoryCalls;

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

}  // namespace kestrane::testing
