/*
 * Estimates how high a voice speaks, as one median pitch or as a track over time. sox first
 * converts the sound to mono, low-passed floats at one analysis rate; overlapping frames then go
 * through a YIN estimator, with 0 for those that are quiet or out of range. speakingPitch() drops
 * the zeros and takes the median, while pitchTrack() keeps them. If sox ends with an error, the
 * results are 0 and an empty track.
 */
#include "kestrane/testing/SpeakingPitch.hpp"

#include "kestrane/dsp/YinPitchEstimator.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/SoundFileSamples.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

namespace kestrane::testing {

namespace {

constexpr int analysisRate = 16000;
constexpr std::size_t frameSize = 512;
constexpr std::size_t hop = 256;
// Frames twice as long for the track, so that a voice shifted an octave down still holds two periods.
constexpr std::size_t trackFrameSize = 768;
constexpr int lowestTrackedPitch = 40;
constexpr float voicedLevel = 0.01f;  // RMS of a frame worth estimating, after the low-pass
constexpr int lowestPitch = 60;
constexpr int highestPitch = 600;
// Ten frames cover at least 512 + 9 * 256 = 2816 samples, or 176 ms.
constexpr std::size_t fewestVoicedFrames = 10;

// The sound sox reads from `soxInput`, as mono low-passed floats at the analysis rate.
std::vector<float> prepared(const std::vector<std::string>& soxInput, const ScratchFolder& folder) {
    const std::string output = folder.file("prepared.f32");
    std::vector<std::string> command{"sox"};
    command.insert(command.end(), soxInput.begin(), soxInput.end());
    // The effect has to follow the output name; sinc -500 keeps what lies below 500 Hz.
    command.insert(command.end(), {"-t", "f32", "-c", "1", "-r", std::to_string(analysisRate), output, "sinc", "-500"});
    if (ChildProcess::run(command) != 0) {
        return {};
    }
    return rawFloatSamples(output);
}

// The pitch of each frame of `frameSize` samples, every 256 samples (16 ms), 0 where unvoiced.
std::vector<double> framePitches(const std::vector<float>& samples, std::size_t frameSize, int lowestPitch) {
    dsp::YinPitchEstimator estimator(static_cast<unsigned>(frameSize));
    std::vector<std::int16_t> pcm(frameSize);
    std::vector<double> pitches;
    // Only whole frames are used: 1024 samples with frames of 512 give three, at 0, 256 and 512,
    // and fewer than 512 samples give none.
    for (std::size_t start = 0; start + frameSize <= samples.size(); start += hop) {
        double energy = 0.0;
        for (std::size_t i = 0; i < frameSize; ++i) {
            energy += static_cast<double>(samples[start + i]) * samples[start + i];
            // Without the clamp, samples beyond full scale would not fit 16 bits.
            pcm[i] = static_cast<std::int16_t>(std::clamp(samples[start + i], -1.0f, 1.0f) * 32767.0f);
        }
        const int hz = std::sqrt(energy / frameSize) < voicedLevel ? 0 : estimator.estimate(pcm, analysisRate);
        pitches.push_back(hz >= lowestPitch && hz <= highestPitch ? hz : 0.0);
    }
    return pitches;
}

double medianPitch(const std::vector<float>& samples) {
    std::vector<double> pitches = framePitches(samples, frameSize, lowestPitch);
    // Unvoiced frames would pull the median down.
    std::erase(pitches, 0.0);
    if (pitches.size() < fewestVoicedFrames) {
        return 0.0;
    }
    // With an even count this is the upper of the two middle values, the sixth smallest of ten.
    std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
    return pitches[pitches.size() / 2];
}

std::vector<float> preparedSamples(const std::vector<float>& samples, int sampleRate, const ScratchFolder& folder) {
    const std::string input = folder.file("input.f32");
    {
        // The inner scope closes the file, so sox finds all the samples in it.
        std::ofstream out(input, std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()),
                  static_cast<std::streamsize>(samples.size() * sizeof(float)));
    }
    return prepared({"-t", "f32", "-c", "1", "-r", std::to_string(sampleRate), input}, folder);
}

}  // namespace

double speakingPitch(const std::vector<float>& samples, int sampleRate) {
    ScratchFolder folder;
    return medianPitch(preparedSamples(samples, sampleRate, folder));
}

double speakingPitch(const std::filesystem::path& soundFile) {
    ScratchFolder folder;
    return medianPitch(prepared({soundFile.string()}, folder));
}

std::vector<double> pitchTrack(const std::vector<float>& samples, int sampleRate) {
    ScratchFolder folder;
    // The zeros stay in, so entry i belongs to the frame that starts at i * 16 ms.
    return framePitches(preparedSamples(samples, sampleRate, folder), trackFrameSize, lowestTrackedPitch);
}

}  // namespace kestrane::testing
