// Replaces the global allocation functions with counting ones: once a graph is warmed up, a whole block
// (queued values, apply, tick, commit, process) must not allocate.
#include "GraphCycleRig.hpp"
#include "RecordingNode.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};

void* countedAllocate(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return countedAllocate(size); }
void* operator new[](std::size_t size) { return countedAllocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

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

}  // namespace

TEST(SteadyStateAllocation, AGraphCycleDoesNotAllocate) {
    // Names longer than any short-string buffer, so a copy into fresh storage would show.
    GraphCycleRig<ReservedRecordingNode> cycle(parameterCount, "a graph parameter with a long name #");
    // Warm-up: the texts of the ring slots grow to the longest name they carry, then keep their storage.
    for (int block = 0; block < 64; ++block) {
        cycle.runBlock(commandsPerBlock);
    }
    allocations.store(0);
    counting.store(true);
    for (int block = 0; block < 100; ++block) {
        cycle.runBlock(commandsPerBlock);
    }
    counting.store(false);
    EXPECT_EQ(allocations.load(), 0u);
    EXPECT_GT(cycle.sink.numbers.size(), 0u);
}

TEST(SteadyStateAllocation, TheCounterSeesAllocations) {
    allocations.store(0);
    counting.store(true);
    auto probe = std::make_unique<std::string>(100, 'x');
    counting.store(false);
    EXPECT_GE(allocations.load(), 1u);
}
