// Once a graph is warmed up, a whole block (queued values, apply, tick, commit, process) must not allocate.
#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/GraphCycleRig.hpp"
#include "kestrane/testing/RecordingNode.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace steady_state_allocation_test {

using kestrane::testing::allocationsDuring;

// A sink that keeps what it receives without growing while it is counted.
class ReservedRecordingNode : public RecordingNode {
public:
    ReservedRecordingNode() {
        numbers.reserve(1 << 20);
        elements.reserve(1 << 20);
    }
};

constexpr int parameterCount = 100;
constexpr int commandsPerBlock = 100;

TEST(SteadyStateAllocation, AGraphCycleDoesNotAllocate) {
    // Names longer than any short-string buffer, so a copy into fresh storage would show.
    GraphCycleRig<ReservedRecordingNode> cycle(parameterCount, "a graph parameter with a long name #");
    // Warm-up: the texts of the ring slots grow to the longest name they carry, then keep their storage.
    for (int block = 0; block < 64; ++block) {
        cycle.runBlock(commandsPerBlock);
    }
    EXPECT_EQ(allocationsDuring([&] {
                  for (int block = 0; block < 100; ++block) {
                      cycle.runBlock(commandsPerBlock);
                  }
              }),
              0u);
    EXPECT_GT(cycle.sink.numbers.size(), 0u);
}

TEST(SteadyStateAllocation, TheCounterSeesAllocations) {
    std::unique_ptr<std::string> probe;
    EXPECT_GE(allocationsDuring([&] { probe = std::make_unique<std::string>(100, 'x'); }), 1u);
}

// Libraries allocate through the C functions, not operator new: each of them is counted once per call. Called
// through pointers the compiler cannot see through, so that no pair of them is optimised away.
TEST(SteadyStateAllocation, TheCounterSeesEveryCAllocator) {
    void* (*volatile cMalloc)(std::size_t) = std::malloc;
    void* (*volatile cCalloc)(std::size_t, std::size_t) = std::calloc;
    void* (*volatile cRealloc)(void*, std::size_t) = std::realloc;
    void* (*volatile cAlignedAlloc)(std::size_t, std::size_t) = std::aligned_alloc;
    void* (*volatile cMemalign)(std::size_t, std::size_t) = ::memalign;
    int (*volatile cPosixMemalign)(void**, std::size_t, std::size_t) = ::posix_memalign;
    void (*volatile cFree)(void*) = std::free;
    void* memory = nullptr;
    EXPECT_EQ(allocationsDuring([&] { memory = cMalloc(64); }), 1u);
    EXPECT_EQ(allocationsDuring([&] { memory = cRealloc(memory, 4096); }), 1u);
    cFree(memory);
    EXPECT_EQ(allocationsDuring([&] { memory = cCalloc(8, 8); }), 1u);
    cFree(memory);
    EXPECT_EQ(allocationsDuring([&] { memory = cAlignedAlloc(64, 256); }), 1u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % 64, 0u);
    cFree(memory);
    EXPECT_EQ(allocationsDuring([&] { memory = cMemalign(128, 256); }), 1u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % 128, 0u);
    cFree(memory);
    EXPECT_EQ(allocationsDuring([&] { EXPECT_EQ(cPosixMemalign(&memory, 256, 100), 0); }), 1u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % 256, 0u);
    cFree(memory);
}

}  // namespace steady_state_allocation_test
