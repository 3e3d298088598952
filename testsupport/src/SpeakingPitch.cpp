#include "kestrane/testing/SpeakingPitch.hpp"

#include "kestrane/dsp/YinPitchEstimator.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

namespace kestrane::testing {

namespace {

constexpr int analysisRate = 16000;
constexpr std::size_t frameSize = 512;
constexpr float voicedLevel = 0.01f;  // RMS of a frame worth estimating, after the low-pass
constexpr int lowestPitch = 60;
constexpr int highestPitch = 600;
constexpr std::size_t fewestVoicedFrames = 10;

std::vector<float> readFloats(const std::filesystem::path& raw) {
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> samples;
    float sample = 0;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
        samples.push_back(sample);
    }
    return samples;
}

// The sound sox reads from `soxInput`, as mono low-passed floats at the analysis rate.
std::vector<float> prepared(const std::vector<std::string>& soxInput, const ScratchFolder& folder) {
    const std::string output = folder.file("prepared.f32");
    std::vector<std::string> command{"sox"};
    command.insert(command.end(), soxInput.begin(), soxInput.end());
    command.insert(command.end(), {"-t", "f32", "-c", "1", "-r", std::to_string(analysisRate), output, "sinc", "-500"});
    if (ChildProcess::run(command) != 0) {
        return {};
    }
    return readFloats(output);
}

double medianPitch(const std::vector<float>& samples) {
    dsp::YinPitchEstimator estimator(frameSize);
    std::vector<std::int16_t> pcm(frameSize);
    std::vector<double> pitches;
    for (std::size_t start = 0; start + frameSize <= samples.size(); start += frameSize / 2) {
        double energy = 0.0;
        for (std::size_t i = 0; i < frameSize; ++i) {
            energy += static_cast<double>(samples[start + i]) * samples[start + i];
            pcm[i] = static_cast<std::int16_t>(std::clamp(samples[start + i], -1.0f, 1.0f) * 32767.0f);
        }
        if (std::sqrt(energy / frameSize) < voicedLevel) {
            continue;
        }
        if (const int hz = estimator.estimate(pcm, analysisRate); hz >= lowestPitch && hz <= highestPitch) {
            pitches.push_back(hz);
        }
    }
    if (pitches.size() < fewestVoicedFrames) {
        return 0.0;
    }
    std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
    return pitches[pitches.size() / 2];
}

}  // namespace

double speakingPitch(const std::vector<float>& samples, int sampleRate) {
    ScratchFolder folder;
    const std::string input = folder.file("input.f32");
    {
        std::ofstream out(input, std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    }
    return medianPitch(prepared({"-t", "f32", "-c", "1", "-r", std::to_string(sampleRate), input}, folder));
}

double speakingPitch(const std::filesystem::path& soundFile) {
    ScratchFolder folder;
    return medianPitch(prepared({soundFile.string()}, folder));
}

}  // namespace kestrane::testing
