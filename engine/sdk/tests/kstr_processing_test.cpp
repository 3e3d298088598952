/*
 * Checks that the C interface gives the same samples as the voice's graph run by hand, however the
 * host cuts its audio into buffers. A run loads a voice with kstrLoadVoice, feeds speech in
 * host-sized pieces that are overwritten in place, and compares the result with processDirectly,
 * which parses the same text into its own AudioGraph and steps it in 256-frame blocks. Both sides
 * make the right channel from the left and, for stereo, append it to the left, so one vector
 * comparison covers both.
 */
#include "KstrSession.hpp"
#include "SpeechFixture.hpp"
#include "kestrane/testing/CheckoutPaths.hpp"
#include "kestrane/voices/VoiceDocument.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace kstr_processing_test {

using kestrane::core::AudioBuffer;
using kestrane::core::AudioEffectLoader;
using kestrane::core::AudioGraph;
using kestrane::core::EngineEnvironment;
using kestrane::core::VoicePackageList;

// A voice of the nodes that exist: a spectral chain inside nested serial chains, its switch exposed.
constexpr const char* tubeVoice = R"({"voice": {
  "parameters": {"items": [
    {"type": "FAudioParameter", "attributes": {"ID": "Switch", "input": 1, "min": 0, "max": 1, "exposed": 1}}
  ]},
  "graph": {"items": [
    {"type": "FAudioNodeTube", "attributes": {"ID": "main", "enabled": "@Switch"}, "items": [
      {"type": "FAudioNodeTube", "attributes": {"ID": "inner"}, "items": [
        {"type": "FAudioNodeTubeFFT", "attributes": {"ID": "spectral", "fftSize": 512, "overlap": 4}}
      ]},
      {"type": "FAudioNodeOrderedTube", "attributes": {"ID": "ordered"}}
    ]}
  ]}
}})";

// The JSON example of the voice format reference.
std::string referenceExample() {
    std::ifstream file(sourceTree() / "docs/voice-format.md");
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    const std::string fence = "```json\n";
    // The text wanted lies between the first json fence and the next closing one. The fence is 8
    // characters long, so with the fence at 100 and the closing one at 300, body is 108 and 192
    // characters are taken.
    const std::size_t body = all.find(fence) + fence.size();
    return all.substr(body, all.find("```", body) - body);
}

const std::string& voiceText(bool reference) {
    // Both texts are made on the first call, whichever is asked for, so a run of the tube voice
    // also reads the document file. They live until the program ends, which keeps the returned
    // reference valid.
    static const std::string example = referenceExample();
    static const std::string tubes = tubeVoice;
    return reference ? example : tubes;
}

const std::vector<float>& speech() {
    static const std::vector<float> samples = makeSpeech(44100);
    return samples;
}

// The same voice built and run directly, in blocks of the processor's size.
std::vector<float> processDirectly(const std::string& voice, const std::vector<float>& input, int channels) {
    AudioEffectLoader loader;
    VoicePackageList packages;
    AudioGraph graph;
    const EngineEnvironment environment{44100.0f, 256, nullptr, ""};
    parseVoiceXml(makeVoiceLoadContext(packages, loader, environment), graph, "voice", voice, false, "");
    std::vector<float> left = input;
    std::vector<float> right(input.size());
    // The right channel is inverted and halved, so that swapped or merged channels would change
    // the result. The test has to build its input by the same rule.
    std::transform(input.begin(), input.end(), right.begin(), [](float s) { return -0.5f * s; });
    for (std::size_t done = 0; done < input.size(); done += 256) {
        AudioBuffer block;
        block.channelCount = static_cast<std::uint8_t>(channels);
        // The last block may be shorter: 1000 samples give 256, 256, 256 and 232.
        block.frameCount = static_cast<std::uint32_t>(std::min<std::size_t>(256, input.size() - done));
        block.channels[0] = left.data() + done;
        block.channels[1] = right.data() + done;
        // The parameter steps come before process, so the graph runs the block with the values
        // prepared for it.
        graph.applyParameterCommands();
        graph.tickParameters(block.frameCount);
        graph.commitParameters();
        graph.process(block);
    }
    if (channels == 2) {
        left.insert(left.end(), right.begin(), right.end());
    }
    return left;
}

struct HostRun {
    int hostFrames;
    int channels;
    bool referenceVoice;
};

// GoogleTest needs a unique name of letters, digits or underscores for each run; HostRun{100, 1,
// false} becomes TubesMono100.
std::string describe(const testing::TestParamInfo<HostRun>& info) {
    return std::string(info.param.referenceVoice ? "Reference" : "Tubes") +
           (info.param.channels == 1 ? "Mono" : "Stereo") + std::to_string(info.param.hostFrames);
}

class KstrProcessing : public KstrSession, public testing::WithParamInterface<HostRun> {};

TEST_P(KstrProcessing, HostBuffersOfAnySizeGiveTheOutputOfTheGraphRunDirectly) {
    const auto [hostFrames, channels, referenceVoice] = GetParam();
    const std::string& voice = voiceText(referenceVoice);
    ASSERT_FALSE(voice.empty());
    ASSERT_EQ(kstrLoadVoice("voice", voice.c_str(), ""), 0);
    std::vector<float> left = speech();
    std::vector<float> right(left.size());
    std::transform(left.begin(), left.end(), right.begin(), [](float s) { return -0.5f * s; });
    // The calls write their output over the input, so after this loop left and right hold the
    // processed audio, and the untouched speech must be fetched again from speech().
    for (std::size_t done = 0; done < left.size(); done += static_cast<std::size_t>(hostFrames)) {
        const int frames =
            static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(hostFrames), left.size() - done));
        const int result = channels == 1 ? kstrProcessMonoBuffer(left.data() + done, frames)
                                         : kstrProcessStereoBuffer(left.data() + done, right.data() + done, frames);
        ASSERT_EQ(result, 0);
    }
    if (channels == 2) {
        left.insert(left.end(), right.begin(), right.end());
    }
    const std::vector<float> expected = processDirectly(voice, speech(), channels);
    ASSERT_EQ(left.size(), expected.size());
    // The match is exact: a host buffer size may neither delay the output by a sample nor change a
    // value. Comparing inside EXPECT_TRUE keeps a failure from printing the vectors.
    EXPECT_TRUE(left == expected);
    EXPECT_FALSE(left == speech());  // the voice did change the speech
}

// 256 matches the block size of the direct run, 100 is smaller, and 480 and 1000 are larger
// without being multiples of it, so buffer ends also fall inside blocks.
INSTANTIATE_TEST_SUITE_P(HostBufferSizes, KstrProcessing,
                         testing::Values(HostRun{100, 1, false}, HostRun{256, 1, false}, HostRun{480, 1, false},
                                         HostRun{1000, 1, false}, HostRun{100, 2, false}, HostRun{256, 2, false},
                                         HostRun{480, 2, false}, HostRun{1000, 2, false}, HostRun{480, 1, true},
                                         HostRun{1000, 2, true}),
                         describe);

}  // namespace kstr_processing_test
