// Once a graph is warmed up, a whole block (queued values, apply, tick, commit, process) must not allocate.
#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/GraphCycleRig.hpp"
#include "kestrane/testing/RecordingNode.hpp"

#include <gtest/gtest.h>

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

}  // namespace steady_state_allocation_test
