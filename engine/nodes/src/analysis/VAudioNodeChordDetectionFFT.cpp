#include "kestrane/nodes/analysis/VAudioNodeChordDetectionFFT.hpp"

#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/SampleLimit.hpp"

#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

// Note frequencies (Hz) of octaves 3, 4 and 5, by pitch class C to B.
constexpr float noteTable[12][3] = {
    {130.81f, 261.63f, 523.25f}, {138.59f, 277.18f, 554.37f}, {146.83f, 293.66f, 587.33f}, {155.56f, 311.13f, 622.25f},
    {164.81f, 329.63f, 659.25f}, {174.61f, 349.23f, 698.46f}, {185.0f, 369.99f, 739.99f},  {196.0f, 392.0f, 783.99f},
    {207.65f, 415.3f, 830.61f},  {220.0f, 440.0f, 880.0f},    {233.08f, 466.16f, 932.33f}, {246.94f, 493.88f, 987.77f},
};

constexpr int templateCount = 36;

// Whether the template of that number holds the pitch class.
constexpr bool templateHolds(int chord, int pitchClass) {
    const int root = chord % 12;
    const int step = (pitchClass - root + 12) % 12;
    if (chord < 12) {
        return step == 0;
    }
    return step == 0 || step == 7 || step == (chord < 24 ? 4 : 3);
}

int snapFftSize(float value) {
    const int rounded = static_cast<int>(std::exp2(std::trunc(std::log(value) * 1.442695f + 0.5f)));
    if (!(value > 0.0f) || rounded <= 15) {
        return VAudioNodeChordDetectionFFT::smallestFftSize;
    }
    return std::min(rounded, VAudioNodeChordDetectionFFT::largestFftSize);
}

}  // namespace

constexpr Setting VAudioNodeChordDetectionFFT::settings[] = {
    wholeNumberSetting(names::chordOverlap, overlapId, 2, 32, 4),
    wholeNumberSetting(names::chordFftSize, fftSizeId, 8, largestFftSize, 1024).appliedByNode(),
};

VAudioNodeChordDetectionFFT::VAudioNodeChordDetectionFFT() : VAudioNodeChordDetectionFFT(NodeConstructorContext{}) {}

VAudioNodeChordDetectionFFT::VAudioNodeChordDetectionFFT(const NodeConstructorContext& context)
    : FAudioNode(context), overlap_(settings[0]), fftSize_(settings[1]), graph_(context.graph) {
    registerSettings(settings, {&overlap_, &fftSize_});
    // Every size is planned now, so a change of size on the audio thread allocates nothing.
    for (int size = smallestFftSize; size <= largestFftSize; size *= 2) {
        fft_.prepare(size);
    }
    frame_ = fft_.init(fftSize_.value);
}

std::string_view VAudioNodeChordDetectionFFT::getTypeName() const { return "VAudioNodeChordDetectionFFT"; }

std::string_view VAudioNodeChordDetectionFFT::getVersion() const { return "1.0.1"; }

int VAudioNodeChordDetectionFFT::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case fftSizeId:
            fftSize_.value = snapFftSize(value);
            frame_ = fft_.init(fftSize_.value);
            return id;
        default: return -1;
    }
}

int VAudioNodeChordDetectionFFT::classify(std::span<const float, 12> chroma) {
    int best = noChord;
    float bestScore = 1e9f;
    for (int chord = 0; chord < templateCount; ++chord) {
        float matched = 0.0f;
        for (int p = 0; p < 12; ++p) {
            matched += templateHolds(chord, p) ? chroma[p] : 0.0f;
        }
        const float notes = chord < 12 ? 1.0f : 3.0f;
        const float score = (1.0f - matched) / (notes * 1.06f);
        if (score < bestScore) {
            bestScore = score;
            best = chord;
        }
    }
    return best;
}

void VAudioNodeChordDetectionFFT::settle(int best) {
    if (best == noChord) {
        return;
    }
    if (current_ == noChord) {
        current_ = best;
        return;
    }
    int entering = best;
    if (best != current_ && history_[0] == best && history_[1] == best && history_[2] == best) {
        entering = current_;
        current_ = best;
    }
    history_[2] = history_[1];
    history_[1] = history_[0];
    history_[0] = entering;
}

void VAudioNodeChordDetectionFFT::analyseFrame() {
    const int size = fftSize_.value;
    for (int k = 0; k < size; ++k) {
        frame_[k] = {0.5f * inputFifo_[k], 0.0f};
    }
    const float* spectrum = fft_.forward(frame_);
    for (int k = 0; k <= size / 2; ++k) {
        const double re = spectrum[2 * k];
        const double im = spectrum[2 * k + 1];
        magnitude_[k] = 2.0 * std::sqrt(re * re + im * im);
    }
    // Each note reads the bin nearest its frequency; bins outside the spectrum (rates below twice the
    // highest note) count as 0.
    const float binWidth = sampleRate_ / static_cast<float>(size);
    float chroma[12] = {};
    double total = 0.0;
    for (int p = 0; p < 12; ++p) {
        for (const float frequency : noteTable[p]) {
            const int bin = static_cast<int>(std::round(frequency / binWidth));
            if (bin >= 0 && bin <= size / 2) {
                chroma[p] += static_cast<float>(std::max(0.0, magnitude_[bin]));
            }
            total += chroma[p];
        }
    }
    for (float& value : chroma) {
        value = static_cast<float>(value / total);
    }
    settle(classify(chroma));
    if (graph_ != nullptr) {
        graph_->queueParameterValue(names::chordOutput, static_cast<float>(current_));
    }
}

void VAudioNodeChordDetectionFFT::processMono(float* samples, std::size_t frames) noexcept {
    const int size = fftSize_.value;
    const int hop = size / overlap_.value;
    const int latency = size - hop;
    writeIndex_ = std::max(writeIndex_, latency);
    for (std::size_t i = 0; i < frames; ++i) {
        inputFifo_[writeIndex_] = samples[i];
        if (++writeIndex_ >= size) {
            analyseFrame();
            writeIndex_ = latency;
            std::copy(inputFifo_.begin() + hop, inputFifo_.begin() + hop + latency, inputFifo_.begin());
        }
        samples[i] = limitSample(samples[i]);
    }
}

}  // namespace kestrane::core::nodes
