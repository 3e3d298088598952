#include "kestrane/ai/luconv/LuConvProcessors.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/AllocationCounter.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace luconv_allocation_test {

using kestrane::testing::allocationsDuring;

// The inline form runs the configured chain on the calling thread: after the first blocks (which fill the
// window and the converters), nothing of it allocates, a new seed and a new speaker included.
TEST(LuConvAllocation, TheWholeChainRunsWithoutAllocating) {
    kestrane::ai::testing::useTestModelKeys();
    kestrane::ai::LuConvSettings settings;
    settings.sampleRate = 48000;
    settings.modelPath = kestrane::ai::testing::fixture("luconv");
    settings.modelDescriptor = "luconv_voice";
    settings.speakerId = 3;
    kestrane::ai::LuConvProcessorMonolithic processor(settings);
    std::vector<float> block(256);
    std::size_t allocations = 0, delivered = 0;
    for (int b = 0; b < 80; ++b) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = 0.2f * std::sin(0.02f * static_cast<float>(b * 256 + i));
        }
        const std::size_t during = allocationsDuring([&] { delivered += processor.process(block.data(), 256); });
        if (b >= 20) {
            allocations += during;
        }
        if (b == 40) {
            allocations += allocationsDuring([&] {
                processor.setParameter(26, 42.0f);
                processor.setParameter(12, 4.0f);
            });
        }
    }
    EXPECT_GT(delivered, 0u);
    EXPECT_EQ(allocations, 0u);
}

}  // namespace luconv_allocation_test
