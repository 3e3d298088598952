#include "kestrane/ai/lumbra/LumbraProcessors.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/AllocationCounter.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace lumbra_allocation_test {

using kestrane::testing::allocationsDuring;

// The inline form runs the whole chain on the calling thread: after the first blocks (which fill the
// window and the converters), nothing of it allocates.
TEST(LumbraAllocation, TheWholeChainRunsWithoutAllocating) {
    kestrane::ai::testing::useTestModelKeys();
    kestrane::ai::LumbraNodeSettings settings;
    settings.sampleRate = 48000;
    settings.modelPath = kestrane::ai::testing::fixture("lumbra");
    settings.modelDescriptor = "lumbra24";
    kestrane::ai::LumbraProcessorMonolithic processor(settings);
    std::vector<float> block(480);
    std::size_t allocations = 0, delivered = 0;
    for (int b = 0; b < 60; ++b) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = 0.2f * std::sin(0.05f * static_cast<float>(b * 480 + i));
        }
        const std::size_t during = allocationsDuring([&] { delivered += processor.process(block.data(), 480); });
        if (b >= 10) {
            allocations += during;
        }
        if (b == 20) {
            allocations += allocationsDuring([&] {
                processor.setParameter(1001, 3.0f);
                processor.setParameter(1000, 0.0f);
            });
        }
    }
    EXPECT_GT(delivered, 0u);
    EXPECT_EQ(allocations, 0u);
}

}  // namespace lumbra_allocation_test
