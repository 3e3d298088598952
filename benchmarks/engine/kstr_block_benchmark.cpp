// One 256-frame block through kstrProcessMonoBuffer: nanoseconds per block, and the real-time factor
// ("realtime": seconds of audio processed per second of work).

#include "kestrane/sdk/Kstr.hpp"
#include "kestrane/sdk/KstrLogger.hpp"

#include <benchmark/benchmark.h>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int blockFrames = 256;
constexpr double sampleRate = 44100.0;

// Fifteen nodes of the families that exist, in nested serial chains.
constexpr const char* fifteenNodeVoice = R"({"voice": {"graph": {"items": [
  {"type": "FAudioNodeTube", "attributes": {"ID": "root"}, "items": [
    {"type": "FAudioNodeOrderedTube", "attributes": {"ID": "ordered"}},
    {"type": "VAudioNodeCompressorExpander", "attributes": {"ID": "dynamics"}},
    {"type": "FAudioNodeVoiceDetect", "attributes": {"ID": "detect"}},
    {"type": "VAudioNodeDataAnalysis", "attributes": {"ID": "analysis"}},
    {"type": "FAudioNodeTubeFFT", "attributes": {"ID": "spectral", "fftSize": 1024}},
    {"type": "FAudioNodeDelay", "attributes": {"ID": "delay"}},
    {"type": "FAudioNodeRDelay", "attributes": {"ID": "rdelay"}},
    {"type": "FAudioNodeTube", "attributes": {"ID": "inner"}, "items": [
      {"type": "VAudioNodeDelay", "attributes": {"ID": "vdelay"}},
      {"type": "VAudioNodeRDelay", "attributes": {"ID": "vrdelay"}},
      {"type": "VAudioNodeScaleSelector", "attributes": {"ID": "scale"}},
      {"type": "FAudioNodePan", "attributes": {"ID": "pan"}}
    ]},
    {"type": "FAudioNodeReverb", "attributes": {"ID": "reverb"}},
    {"type": "FAudioNodeOrderedTube", "attributes": {"ID": "tail"}}
  ]}
]}}})";

// A hundred exposed parameters, each driving the switch of its own chain.
std::string hundredParameterVoice() {
    // Builds two JSON lists in step: parameter P7 and chain t7, whose "enabled" value "@P7" refers
    // to that parameter. The comma goes before every entry except the first, so neither list ends
    // with a stray one.
    std::string parameters;
    std::string chains;
    for (int i = 0; i < 100; ++i) {
        const std::string name = "P" + std::to_string(i);
        parameters += std::string(i ? "," : "") + R"({"type": "FAudioParameter", "attributes": {"ID": ")" + name +
                      R"(", "input": 1, "min": 0, "max": 1, "exposed": 1}})";
        chains += std::string(i ? "," : "") + R"({"type": "FAudioNodeTube", "attributes": {"ID": "t)" +
                  std::to_string(i) + R"(", "enabled": "@)" + name + R"("}})";
    }
    return R"({"voice": {"parameters": {"items": [)" + parameters + R"(]}, "graph": {"items": [
      {"type": "FAudioNodeTube", "attributes": {"ID": "root"}, "items": [)" +
           chains + "]}]}}}";
}

// The slow sine reaches only about 0.28 by the last frame, so the block swells from silence and
// its peak stays below roughly 0.083.
std::vector<float> speechLikeBlock() {
    std::vector<float> block(blockFrames);
    for (int i = 0; i < blockFrames; ++i) {
        block[static_cast<std::size_t>(i)] = 0.3f * std::sin(0.03f * i) * std::sin(0.0011f * i);
    }
    return block;
}

// Runs blocks through the interface with the voice loaded; perBlock runs before each block.
template <class PerBlock>
void runBlocks(benchmark::State& state, const std::string& voice, PerBlock&& perBlock) {
    // Logging is switched off before kstrInit() so that log output does not weigh on the timings.
    kestrane::sdk::KstrLogger::instance().setEnabled(false);
    kstrInit();
    // An empty string means no voice is loaded at all. After a failed load the function does not
    // return: SkipWithError() makes the loop below run no iterations, and control still reaches
    // kstrDeinit(), which balances kstrInit().
    if (!voice.empty() && kstrLoadVoice("benchmark", voice.c_str(), "") != 0) {
        state.SkipWithError("voice did not load");
    }
    const std::vector<float> input = speechLikeBlock();
    std::vector<float> block(input);
    int blockIndex = 0;
    for (auto _ : state) {
        // Runs inside the timed loop, so whatever perBlock does counts towards the block's cost,
        // as does the copy that follows.
        perBlock(blockIndex++);
        // The interface processes in place; without this copy each block would be fed the previous
        // output.
        std::copy(input.begin(), input.end(), block.begin());
        kstrProcessMonoBuffer(block.data(), blockFrames);
        benchmark::DoNotOptimize(block.data());
    }
    // The rate divides seconds of audio by elapsed time. For example, 1000 blocks hold about 5.8 s
    // of audio, and processing them in 0.1 s gives about 58.
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * blockFrames / sampleRate,
                                                    benchmark::Counter::kIsRate);
    kstrDeinit();
}

void EmptyVoice(benchmark::State& state) {
    // With no voice and an empty callback, this gives the baseline cost of the interface itself.
    runBlocks(state, "", [](int) {});
}
BENCHMARK(EmptyVoice);

void FifteenNodeVoice(benchmark::State& state) {
    runBlocks(state, fifteenNodeVoice, [](int) {});
}
BENCHMARK(FifteenNodeVoice);

void HundredParametersTenValuesPerBlock(benchmark::State& state) {
    // The names are built before runBlocks() so that string formatting stays out of the timed
    // loop. They must match the IDs made by hundredParameterVoice().
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) {
        names.push_back("P" + std::to_string(i));
    }
    runBlocks(state, hundredParameterVoice(), [&names](int block) {
        for (int k = 0; k < 10; ++k) {
            // Each block touches the next ten parameters: block 0 sets P0 to P9, block 9 sets P90
            // to P99, and block 10 starts again at P0.
            kstrSetVoiceParameter(names[static_cast<std::size_t>((block * 10 + k) % 100)].c_str(),
                                  (block + k) % 2 ? 1.0f : 0.9f);
        }
    });
}
BENCHMARK(HundredParametersTenValuesPerBlock);

}  // namespace
