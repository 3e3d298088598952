#include "kestrane/dsp/Grain.hpp"

#include <algorithm>

namespace kestrane::dsp {

Grain::Grain(int historyLength, int blockCapacity, const float* history, float* accumulatorA, float* accumulatorB)
    : blockCapacity_(blockCapacity),
      historyLength_(historyLength),
      buffer_(static_cast<std::size_t>(blockCapacity), 0.0f),
      history_(history),
      accumulatorA_(accumulatorA),
      accumulatorB_(accumulatorB) {}

void Grain::start(const GrainParameters& record) {
    readIndex_ = record.startPosition;
    readPosition_ = static_cast<float>(record.startPosition);
    length_ = record.lengthSamples;
    glide_ = record.glide;
    rateStep_ = record.rateStep;
    delay_ = record.delaySamples;
    rate_ = record.rateStart;
    gainB_ = record.pan;
    gainA_ = 1.0f - record.pan;
    envelope_.start(record.amplitude, record.lengthSamples, record.size, record.sustainShape, record.attackShape);
    std::fill(buffer_.begin(), buffer_.end(), 0.0f);
    playing_ = true;
    elapsed_ = 0;
}

void Grain::activate() {
    active_ = true;
    releasePending_ = false;
}

void Grain::deactivate() {
    if (playing_)
        releasePending_ = true;
    else
        active_ = false;
}

void Grain::read(int count) {
    float* out = buffer_.data();
    if (!glide_) {
        for (int i = 0; i < count; ++i) {
            out[i] = history_[readIndex_];
            if (++readIndex_ > historyLength_)
                readIndex_ -= historyLength_;
        }
    } else {
        for (int i = 0; i < count; ++i) {
            const float f = readPosition_ - static_cast<float>(readIndex_);
            const float xm1 = history_[readIndex_ - 1], x0 = history_[readIndex_], x1 = history_[readIndex_ + 1],
                        x2 = history_[readIndex_ + 2];
            const float c1 = 0.5f * (x1 - xm1);
            const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
            const float c2 = xm1 - x0 + c1 - c3;
            out[i] = ((c3 * f + c2) * f + c1) * f + x0;
            readPosition_ += rate_;
            readIndex_ = static_cast<int>(readPosition_);
            if (readIndex_ > historyLength_) {
                readPosition_ -= static_cast<float>(historyLength_);
                readIndex_ = static_cast<int>(readPosition_);
            }
            rate_ += rateStep_;
        }
    }
    elapsed_ += count;
}

void Grain::render(int count) {
    int offset = 0;
    if (delay_ > 0) {
        if (delay_ >= count) {
            delay_ -= count;
            return;
        }
        // The delay ends inside this call: the grain starts sounding at that sample, not earlier.
        offset = delay_;
        delay_ = 0;
    }
    // The stretch that reaches the grain's end is shaped and mixed like the others, so the envelope
    // runs to its natural close rather than being cut off up to one call early.
    const int sounding = std::clamp(length_ - elapsed_, 0, count - offset);
    read(sounding);
    envelope_.apply(buffer_.data(), sounding);
    for (int i = 0; i < sounding; ++i) {
        accumulatorA_[offset + i] += buffer_[static_cast<std::size_t>(i)] * gainA_;
        accumulatorB_[offset + i] += buffer_[static_cast<std::size_t>(i)] * gainB_;
    }
    if (elapsed_ >= length_) {
        playing_ = false;
        if (releasePending_) {
            releasePending_ = false;
            active_ = false;
        }
    }
}

}  // namespace kestrane::dsp
