// Once a voice is warmed up, the audio thread's blocks allocate nothing: no operator new and no C allocation
// from any library (FFTW, ONNX Runtime), for a spectral voice, the noise suppressor, the inline configured AI
// voice, and an AI voice whose model keeps faulting and is cleared block after block.
#include "kestrane/core/EngineLog.hpp"
#include "kestrane/engine/AudioEngine.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace voice_block_allocation_test {

using kestrane::ai::testing::fixture;
using kestrane::core::AudioEngine;

constexpr int rate = 48000;
constexpr std::size_t blockFrames = 256;
constexpr int warmUpBlocks = 2 * rate / blockFrames;
constexpr int countedBlocks = 4 * rate / blockFrames;

std::string voiceOf(const std::string& node) {
    return R"({"voice": {"parameters": {"items": []}, "graph": {"items": [)" + node + "]}}}";
}

struct VoiceCase {
    const char* what;
    const char* fixtureFolder;  // nullptr: an empty content folder
    std::string voice;
    float level;
    const char* logged;  // a line the voice must have logged, or nullptr
};

const VoiceCase voices[] = {
    {"spectral voice", nullptr,
     voiceOf(R"({"type": "FAudioNodeTubeFFT", "attributes": {"fftSize": 1024, "overlap": 4}, "items": [
         {"type": "FAudioNodePitchFFT", "attributes": {"ratio": 1.3}}]})"),
     0.3f, nullptr},
    {"noise suppressor", "dtln", kestrane::ai::testing::dtlnIdentityVoice, 0.3f, nullptr},
    {"inline configured voice", "luconv",
     voiceOf(R"({"type": "VAudioNodeAiDdspHarmonicMonolithic", "attributes": {"model_descriptor": "luconv_voice"}})"),
     0.3f, nullptr},
    // Above the fixture's threshold of 0.5 the model gives NaN in its output and its state on every frame.
    {"faulting model", "dtln",
     voiceOf(R"({"type": "VAudioNodeNoiseSuppressionDTLN", "attributes": {"model_descriptor": "dtln_nan"}})"), 0.9f,
     "output is not finite"},
};

class VoiceBlockAllocation : public testing::Test {
protected:
    static void SetUpTestSuite() { kestrane::ai::testing::useTestModelKeys(); }
};

TEST_F(VoiceBlockAllocation, AWarmVoiceAllocatesNothingOnTheAudioThread) {
    for (const VoiceCase& c : voices) {
        SCOPED_TRACE(c.what);
        EngineLogCapture log;
        ScratchFolder empty;
        AudioEngine engine;
        engine.setContentPath(c.fixtureFolder != nullptr ? fixture(c.fixtureFolder) : empty.path());
        engine.setSampleRate(rate);
        engine.loadVoicePackage("voice", "voice.json", c.voice, false);

        std::vector<float> block(blockFrames);
        std::size_t played = 0;
        float loudest = 0.0f;
        auto runBlocks = [&](int blocks) {
            for (int b = 0; b < blocks; ++b) {
                for (float& sample : block) {
                    sample = c.level * std::sin(0.0288f * static_cast<float>(played++));
                }
                kestrane::core::AudioBuffer buffer;
                buffer.channelCount = 1;
                buffer.frameCount = static_cast<std::uint32_t>(blockFrames);
                buffer.channels[0] = block.data();
                engine.processor().processBuffer(buffer, &engine);
                for (const float sample : block) {
                    loudest = std::max(loudest, std::fabs(sample));
                }
            }
        };
        runBlocks(warmUpBlocks);
        EXPECT_EQ(kestrane::testing::memoryCallsOnThisThreadDuring([&] { runBlocks(countedBlocks); }), 0u);
        EXPECT_GT(loudest, 0.0f) << "the voice sounds";
        if (c.logged != nullptr) {
            kestrane::core::EngineLog::flushQueued();
            bool found = false;
            for (const std::string& line : log.lines()) {
                found = found || line.find(c.logged) != std::string::npos;
            }
            EXPECT_TRUE(found) << c.logged;
        }
    }
}

}  // namespace voice_block_allocation_test
