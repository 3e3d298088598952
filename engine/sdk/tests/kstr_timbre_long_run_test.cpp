// The example timbre voice (voices/giant.json) through the engine interface for a long stretch of speech and silence,
// fed faster than real time: its frame stores stay within their trimming rule and, once warm, the processing thread
// allocates nothing, so memory stays bounded. The test runs 30 s of audio; KESTRANE_TIMBRE_RUN_SECONDS asks for more
// (600 for the ten-minute run).
#include "KstrSession.hpp"
#include "SpeechFixture.hpp"
#include "kestrane/graph/FAudioNodeWithChildren.hpp"
#include "kestrane/nodes/pitch/VAudioNodeTimbre.hpp"
#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/CheckoutPaths.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kstr_timbre_long_run_test {

using kestrane::core::AudioEngine;
using kestrane::core::AudioGraph;
using kestrane::core::nodes::FAudioNodeWithChildren;
using kestrane::core::nodes::VAudioNodeTimbre;
using kestrane::signal::TransformerState;

constexpr int rate = 44100;
constexpr int blockFrames = 480;

std::string exampleVoice() {
    std::ifstream file(sourceTree() / "voices" / "giant.json");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

int runSeconds() {
    const char* asked = std::getenv("KESTRANE_TIMBRE_RUN_SECONDS");
    return asked != nullptr ? std::clamp(std::atoi(asked), 10, 3600) : 30;
}

// The largest of the timbre node's frame stores: the analysis frames, the synthesis frames and every
// voice's output frames.
int largestFrameStore(AudioEngine& engine) {
    return engine.loader().readCurrentGraph([](const AudioGraph* graph) {
        const auto* root = dynamic_cast<const FAudioNodeWithChildren*>(graph->getRoot());
        const auto* node =
            root != nullptr ? dynamic_cast<const VAudioNodeTimbre*>(root->findChild("timbre", true)) : nullptr;
        if (node == nullptr)
            return -1;
        auto& state = const_cast<TransformerState&>(node->engine().runtime()->state());
        int largest = std::max(state.analysisFrames().count(), state.synthesisFrames().count());
        for (int v = 0; v < state.voiceCount(); ++v)
            largest = std::max(largest, state.track(v).outputFrames->count());
        return largest;
    });
}

using KstrTimbreLongRun = KstrSession;

TEST_F(KstrTimbreLongRun, SpeechAndSilenceKeepTheFrameStoresTrimmedAndAllocateNothing) {
    const std::vector<float> speech = makeSpeech(rate);  // ten seconds: the phrase, then silence
    ASSERT_EQ(kstrSetSampleRate(static_cast<float>(rate)), 0);
    ASSERT_EQ(kstrLoadVoice("giant", exampleVoice().c_str(), ""), 0);

    const int seconds = runSeconds();
    const std::size_t total = static_cast<std::size_t>(seconds) * rate;
    const std::size_t warm = static_cast<std::size_t>(5) * rate;
    std::vector<float> block(blockFrames);
    std::size_t memoryCalls = 0;
    int largestStore = 0;
    double heard = 0.0;
    for (std::size_t played = 0; played + blockFrames <= total; played += blockFrames) {
        for (int i = 0; i < blockFrames; ++i)
            block[i] = speech[(played + i) % speech.size()];
        const auto run = [&] {
            kstrProcessMonoBuffer(block.data(), blockFrames);
            kstrUpdateAudioEngine();
        };
        if (played < warm) {
            run();
        } else {
            memoryCalls += kestrane::testing::memoryCallsOnThisThreadDuring(run);
        }
        for (float v : block)
            heard += static_cast<double>(v) * v;
        if (played / blockFrames % 100 == 0)
            withEngine([&](AudioEngine& engine) { largestStore = std::max(largestStore, largestFrameStore(engine)); });
    }
    RecordProperty("seconds_of_audio", std::to_string(seconds));
    RecordProperty("largest_frame_store", std::to_string(largestStore));
    EXPECT_GT(heard, 0.0);
    EXPECT_EQ(memoryCalls, 0u);
    // A store is trimmed by 20 frames each time it reaches 200.
    EXPECT_GT(largestStore, 0);
    EXPECT_LE(largestStore, TransformerState::trimThreshold + TransformerState::trimStep);
}

}  // namespace kstr_timbre_long_run_test
