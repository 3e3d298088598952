#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrane::ai::testing {

// The AI tests' fixtures (ai/tests/make_ai_fixtures.sh; a test program gets their folder as
// KESTRANE_AI_FIXTURES through kestrane_use_ai_fixtures) and the key pair they are encrypted with. The model key is
// read once per process, so every test program that decrypts calls this before anything reads a voice file.
inline void useTestModelKeys() {
    ::setenv("KESTRANE_MODEL_KEY", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 1);
    ::setenv("KESTRANE_MODEL_IV", "f0e0d0c0b0a090807060504030201000", 1);
}

inline std::filesystem::path fixture(const char* name) { return std::filesystem::path(KESTRANE_AI_FIXTURES) / name; }

// Any family's node settings for the voice `name` in `folder`, at 48 kHz.
template <class Settings>
Settings voiceIn(const std::filesystem::path& folder, const char* name) {
    Settings settings;
    settings.sampleRate = 48000;
    settings.modelPath = folder;
    settings.modelDescriptor = name;
    return settings;
}

// The input through a processor block by block, the output as the graph node gives it: silence for a block
// the processor has no whole output for.
template <class Processor>
std::vector<float> processInBlocks(Processor& processor, const std::vector<float>& input, std::size_t block) {
    std::vector<float> output;
    for (std::size_t at = 0; at + block <= input.size(); at += block) {
        std::vector<float> samples(input.begin() + static_cast<std::ptrdiff_t>(at),
                                   input.begin() + static_cast<std::ptrdiff_t>(at + block));
        if (processor.process(samples.data(), block) != block) {
            std::fill(samples.begin(), samples.end(), 0.0f);
        }
        output.insert(output.end(), samples.begin(), samples.end());
    }
    return output;
}

// A voice document of one noise suppressor running the "dtln_identity" fixture (content folder: fixture("dtln")).
constexpr const char* dtlnIdentityVoice = R"({"voice": {
  "parameters": {"items": []},
  "graph": {"items": [
    {"type": "VAudioNodeNoiseSuppressionDTLN", "attributes": {"ID": "denoise", "model_descriptor": "dtln_identity"}}
  ]}
}})";

// The same voice running another DTLN fixture of fixture("dtln"): "dtln_full" is a pair of the published
// network's size (two stages of two 128-unit LSTM layers, generated weights) that keeps about a tenth of the
// identity pair's level.
inline std::string dtlnVoice(const std::string& descriptor) {
    std::string voice = dtlnIdentityVoice;
    const std::string identity = "dtln_identity";
    return voice.replace(voice.find(identity), identity.size(), descriptor);
}

// A voice document of one EndToEnd node (type "VAudioNodeAiEndToEndMonolithic" or
// "VAudioNodeAiEndToEndConsumerProducer") running a fixture of fixture("endtoend"): "e2e_identity" gives back
// the tones at 3, 6 and 9 kHz it hears, at their levels, three hops (768 samples at 48 kHz) later; its
// speaker input, when the configuration has one, is the voice parameter "Speaker".
inline std::string endToEndVoice(const std::string& nodeType, const std::string& descriptor) {
    return R"({"voice": {
  "parameters": {"items": [
    {"type": "FAudioParameter", "attributes": {"ID": "Speaker", "input": 1, "min": 1, "max": 200, "exposed": 1}}
  ]},
  "graph": {"items": [
    {"type": ")" + nodeType + R"(", "attributes": {"ID": "voice", "model_descriptor": ")" + descriptor +
           R"(", "speaker_id": "@Speaker"}}
  ]}
}})";
}

// The DTLN fixture "dtln_identity" analyses frames of 512 samples every 128 and its submodels are
// identities, so each sample comes out scaled by the sum of the Hamming windows that overlap it: a gain
// that repeats every hop (index: the sample's position within its hop).
constexpr std::size_t dtlnIdentityFrame = 512;
constexpr std::size_t dtlnIdentityHop = 128;
inline std::vector<double> dtlnIdentityOverlapSum() {
    std::vector<double> sum(dtlnIdentityHop, 0.0);
    for (std::size_t j = 0; j < dtlnIdentityHop; ++j) {
        for (std::size_t i = 0; i < dtlnIdentityFrame / dtlnIdentityHop; ++i) {
            sum[j] += 0.54f - 0.46f * std::cos(static_cast<float>(i * dtlnIdentityHop + j) * 6.2831855f *
                                               (1.0f / (dtlnIdentityFrame - 1)));
        }
    }
    return sum;
}

}  // namespace kestrane::ai::testing
