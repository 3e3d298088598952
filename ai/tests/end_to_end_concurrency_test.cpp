#include "kestrane/ai/VAudioNodeAiEndToEnd.hpp"
#include "kestrane/testing/AiFixtures.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

// The audio thread feeds an EndToEnd voice on its worker and changes its speaker at every block while the
// worker runs the network, which reads the speaker once per run: the two threads share only the rings,
// the command queue and that value.
TEST(EndToEndConcurrency, TheSpeakerChangesWhileTheWorkerRunsTheNetwork) {
    kestrane::ai::testing::useTestModelKeys();
    kestrane::core::nodes::VAudioNodeAiEndToEndConsumerProducer node(
        48000, kestrane::ai::testing::fixture("endtoend").string(), "e2e_speaker");
    const int speaker = node.getParameterId("speaker_id");
    ASSERT_EQ(speaker, 300);
    std::vector<float> block(256);
    float loudest = 0.0f;
    for (std::size_t n = 0; n < 400; ++n) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = 0.2f * std::sin(0.3926991f * static_cast<float>(n * block.size() + i));  // 3 kHz
        }
        node.setParameter(speaker, static_cast<float>(1 + n % 3));
        node.processMono(block.data(), block.size());
        for (const float sample : block) {
            loudest = std::max(loudest, std::abs(sample));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(loudest, 0.1f) << "the network's output came through";
}

}  // namespace
