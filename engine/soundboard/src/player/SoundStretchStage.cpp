#include "kestrane/soundboard/SoundStretchStage.hpp"

#include "kestrane/dsp/SoundTouchTuning.hpp"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace kestrane::soundboard {

namespace {

// Source samples the resampler holds at once, and transposed samples handed to SoundTouch at once; any
// size works, the sizes bound what one hand-over makes SoundTouch queue.
constexpr std::size_t transposerCapacity = 512;
constexpr std::size_t transposedChunk = 512;
// The look-ahead of the stage, in input frames per unit of ratio, and the transposed frames it keeps
// beyond SoundTouch's own need, for the rounding of the consumed count.
constexpr float lookAheadPerRatio = 3072.0f;
constexpr int latencyMargin = 64;

constexpr std::array<float, SoundStretchStage::maxPieceFrames> silence{};

}  // namespace

SoundStretchStage::Channel::Channel(int sampleRate)
    : stretcher(std::make_unique<soundtouch::SoundTouch>()), transposer(transposerCapacity) {
    dsp::tuneSoundTouchForVoice(*stretcher, static_cast<float>(sampleRate));
}

SoundStretchStage::Channel::~Channel() = default;

SoundStretchStage::SoundStretchStage(int sampleRate, float rate, float tempo)
    : sampleRate_(sampleRate), left_(sampleRate), right_(sampleRate), transposed_(transposedChunk) {
    retune(rate, tempo);
}

SoundStretchStage::~SoundStretchStage() = default;

void SoundStretchStage::retune(float rate, float tempo) {
    rate_ = rate;
    tempo_ = tempo;
    ratio_ = rate * tempo;
    pending_ = 0.0;
    finished_ = false;
    owed_ = 0.0;
    for (Channel* channel : {&left_, &right_}) {
        channel->stretcher->clear();
        channel->stretcher->setTempo(tempo);
        channel->transposer.clear();
    }
    // SoundTouch produces nothing until it holds its initial latency of transposed frames; a block is
    // taken whole only when that much stays queued beyond the block's own input.
    const int latency = left_.stretcher->getSetting(SETTING_INITIAL_LATENCY) + latencyMargin;
    flushFrames_ = static_cast<std::uint64_t>(std::ceil(rate * static_cast<float>(latency)));
    lookAhead_ = std::max(static_cast<std::uint64_t>(ratio_ * lookAheadPerRatio), flushFrames_);
}

void SoundStretchStage::preallocate() {
    const float rate = rate_;
    const float tempo = tempo_;
    std::array<float, maxPieceFrames> outLeft{};
    std::array<float, maxPieceFrames> outRight{};
    constexpr std::array<std::pair<float, float>, 4> corners{
        {{slowest, slowest}, {slowest, fastest}, {fastest, slowest}, {fastest, fastest}}};
    // What is played here is thrown away, and the quick seek moves the same numbers of samples through
    // the queues as the full one, at a fraction of the cost.
    for (Channel* channel : {&left_, &right_}) {
        channel->stretcher->setSetting(SETTING_USE_QUICKSEEK, 1);
    }
    for (const auto& [cornerRate, cornerTempo] : corners) {
        retune(cornerRate, cornerTempo);
        // Long enough for several of SoundTouch's output sequences, after which its queues stop growing,
        // then the end of a sound.
        const auto outputSequence =
            static_cast<std::uint64_t>(left_.stretcher->getSetting(SETTING_NOMINAL_OUTPUT_SEQUENCE));
        const std::uint64_t pieces = 2 * outputSequence / maxPieceFrames + 4;
        bool ended = false;
        for (std::uint64_t piece = 0; !ended; ++piece) {
            if (piece < pieces) {
                const std::uint64_t target = feedTarget(maxPieceFrames);
                const std::uint64_t chunk = feedChunk(maxPieceFrames);
                for (std::uint64_t fed = 0; fed < target; fed += chunk) {
                    put(silence.data(), silence.data(), chunk);
                }
            } else {
                finish();
            }
            std::uint64_t received = 0;
            ended = receive(outLeft.data(), outRight.data(), maxPieceFrames, received);
        }
    }
    for (Channel* channel : {&left_, &right_}) {
        channel->stretcher->setSetting(SETTING_USE_QUICKSEEK, 0);
    }
    retune(rate, tempo);
}

std::uint64_t SoundStretchStage::feedTarget(std::uint64_t frames) const {
    const std::uint64_t wanted = static_cast<std::uint64_t>(static_cast<float>(frames) * ratio_) + lookAhead_;
    const std::uint64_t pending = getPending();
    return wanted > pending ? wanted - pending : 0;
}

std::uint64_t SoundStretchStage::feedChunk(std::uint64_t frames) const {
    if (ratio_ >= 1.0f) {
        return frames;
    }
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(static_cast<float>(frames) * ratio_)));
}

void SoundStretchStage::feed(Channel& channel, const float* samples, std::uint64_t frames) {
    while (frames > 0) {
        const std::span<float> room = channel.transposer.space();
        const std::size_t count = std::min<std::size_t>(room.size(), frames);
        std::copy_n(samples, count, room.data());
        channel.transposer.commit(count);
        samples += count;
        frames -= count;
        // Drained every time, so the resampler holds only the few samples its interpolation still reads.
        std::size_t transposed = 0;
        do {
            transposed = channel.transposer.render(transposed_.data(), transposed_.size(), rate_);
            channel.stretcher->putSamples(transposed_.data(), static_cast<unsigned>(transposed));
        } while (transposed == transposed_.size());
    }
}

void SoundStretchStage::put(const float* left, const float* right, std::uint64_t frames) {
    feed(left_, left, frames);
    feed(right_, right, frames);
    pending_ += static_cast<double>(frames);
}

void SoundStretchStage::finish() {
    if (finished_) {
        return;
    }
    finished_ = true;
    owed_ = pending_ / static_cast<double>(ratio_);
    for (std::uint64_t fed = 0; fed < flushFrames_; fed += silence.size()) {
        put(silence.data(), silence.data(), silence.size());
    }
}

bool SoundStretchStage::receive(float* left, float* right, std::uint64_t frames, std::uint64_t& received) {
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
    const unsigned fromLeft = left_.stretcher->receiveSamples(left, static_cast<unsigned>(frames));
    const unsigned fromRight = right_.stretcher->receiveSamples(right, static_cast<unsigned>(frames));
    received = std::min(fromLeft, fromRight);
    if (finished_) {
        const auto owed = static_cast<std::uint64_t>(owed_);
        if (received > owed) {
            std::fill(left + owed, left + received, 0.0f);
            std::fill(right + owed, right + received, 0.0f);
            received = owed;
        }
        owed_ -= static_cast<double>(received);
    }
    // Kept with its fraction: a count rounded down every block would drift, until the look-ahead no
    // longer covers a block and the sound ends early.
    pending_ = std::max(0.0, pending_ - static_cast<double>(received) * static_cast<double>(ratio_));
    return received != frames;
}

}  // namespace kestrane::soundboard
