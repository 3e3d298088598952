// 55 s of 48 kHz mono speech rendered through the engine interface with a voice of compressor, SoundTouch
// pitch shift (+5 semitones) and reverb, beside sox doing the like (compand, pitch 500 cents, reverb 50) on
// the same file: the CPU time of each in the same run, and "ratio" ours over sox's (sox's process start and
// file reading and writing included in its time).
#include "kestrane/sdk/Kstr.hpp"
#include "kestrane/sdk/KstrLogger.hpp"
#include "kestrane/testing/CpuTime.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int rate = 48000;
constexpr int blockFrames = 256;

// The three effects stand in the same order as compand, pitch and reverb in the sox command, so
// the two chains remain comparable.
constexpr const char* voice = R"({"voice": {"graph": {"items": [
  {"type": "FAudioNodeTube", "attributes": {"ID": "root"}, "items": [
    {"type": "VAudioNodeCompressor", "attributes": {"ID": "compressor"}},
    {"type": "VAudioNodeFormantPitchShifter", "attributes": {"ID": "shift", "semitones": 5}},
    {"type": "FAudioNodeReverb", "attributes": {"ID": "reverb"}}
  ]}
]}}})";

void RenderBesideSox(benchmark::State& state) {
    const std::vector<float> phrase = kestrane::testing::spokenPhrase(
        "A voice changer renders this sentence again and again so that both programs get the same speech", rate, 0.2,
        0.2);
    // An empty phrase would also make the modulo below divide by zero.
    if (phrase.empty()) {
        state.SkipWithError("espeak-ng or sox is missing");
        return;
    }
    std::vector<float> speech(55 * rate);
    for (std::size_t i = 0; i < speech.size(); ++i)
        speech[i] = phrase[i % phrase.size()];

    ScratchFolder folder;
    const std::string raw = folder.file("speech.raw");
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(speech.data()),
               static_cast<std::streamsize>(speech.size() * sizeof(float)));
    const std::string in = folder.file("in.wav");
    // The first group of options describes the headerless float input, while -b 16 belongs to the
    // WAV file written. This conversion runs once, before the loop, and is not part of either
    // time.
    const std::string convert =
        "sox -q -t raw -e floating-point -b 32 -c 1 -r " + std::to_string(rate) + " '" + raw + "' -b 16 '" + in + "'";
    if (std::system(convert.c_str()) != 0) {
        state.SkipWithError("sox could not write the input file");
        return;
    }
    const std::string soxCommand =
        "sox -q '" + in + "' '" + folder.file("out.wav") +
        "' compand 0.02,0.2 -60,-60,-30,-10,-20,-8,-5,-8,-2,-8 -8 -7 0.05 pitch 500 reverb 50";

    // Switched off ahead of kstrInit, so that logging does not add to the measured time.
    kestrane::sdk::KstrLogger::instance().setEnabled(false);
    kstrInit();
    kstrSetSampleRate(static_cast<float>(rate));
    // Zero means the voice loaded. From kstrInit on, each way out has to call kstrDeinit, as this
    // early return does.
    if (kstrLoadVoice("render", voice, "") != 0) {
        state.SkipWithError("voice did not load");
        kstrDeinit();
        return;
    }
    double ours = 0.0;
    double theirs = 0.0;
    std::vector<float> block(blockFrames);
    // The engine and its voice are set up once, so state such as the reverb tail carries over from
    // one iteration to the next.
    for (auto _ : state) {
        const double start = cpuSeconds(RUSAGE_SELF);
        // Only full blocks are rendered: 2,640,000 samples make 10,312 of them, and the last 128
        // samples, under 3 ms, are left out.
        for (std::size_t offset = 0; offset + blockFrames <= speech.size(); offset += blockFrames) {
            // The engine works in place on `block`, so `speech` stays intact for the next
            // iteration. The copy is inside the measured time.
            std::copy_n(speech.begin() + static_cast<std::ptrdiff_t>(offset), blockFrames, block.begin());
            kstrProcessMonoBuffer(block.data(), blockFrames);
            benchmark::DoNotOptimize(block.data());
        }
        ours += cpuSeconds(RUSAGE_SELF) - start;

        // Taking the difference leaves out the earlier children, such as the conversion to WAV.
        const double childStart = cpuSeconds(RUSAGE_CHILDREN);
        if (std::system(soxCommand.c_str()) != 0) {
            state.SkipWithError("sox failed");
            // Leaves the loop instead of returning, so that kstrDeinit below still runs.
            break;
        }
        theirs += cpuSeconds(RUSAGE_CHILDREN) - childStart;
    }
    kstrDeinit();
    const auto runs = static_cast<double>(state.iterations());
    state.counters["ours_cpu_ms"] = 1000.0 * ours / runs;
    state.counters["sox_cpu_ms"] = 1000.0 * theirs / runs;
    state.counters["ratio"] = ours / theirs;
}

}  // namespace

BENCHMARK(RenderBesideSox)->Iterations(3)->Unit(benchmark::kMillisecond);
