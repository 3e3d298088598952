/*
 * Runs a stereo reverb: each channel sums its parallel combs, sends the sum through its allpasses
 * in series, and the two results are then cross-mixed by width and joined by the dry input. The
 * setters store scaled values, from which update() derives the gains the sample loop reads and the
 * feedback and damping the combs hold. The delay lines are all carved from one storage block.
 */
#include "kestrane/dsp/ReverbModel.hpp"

#include "kestrane/dsp/SampleSanitizer.hpp"

namespace kestrane::dsp {

namespace {

constexpr float kInputGain = 0.015f;
constexpr float kRoomScale = 0.28f;
constexpr float kRoomOffset = 0.7f;
constexpr float kDampScale = 0.4f;
constexpr float kWetScale = 3.0f;
constexpr float kDryScale = 2.0f;

}  // namespace

ReverbModel::ReverbModel() {
    using namespace reverb_layout;
    // Lines are handed out back to back, so storage_ must hold the sum of all the lengths for both
    // channels. The right channel's lines are longer by kStereoSpread, which makes the channels
    // differ even when fed the same signal.
    float* next = storage_.data();
    auto assign = [&next](auto& filter, int length) {
        filter.setBuffer(next, length);
        next += length;
    };
    for (int spread : {0, kStereoSpread}) {
        Channel& channel = spread == 0 ? left_ : right_;
        for (std::size_t i = 0; i < kCombs; ++i)
            assign(channel.combs[i], kCombLengths[i] + spread);
        for (std::size_t i = 0; i < kAllpasses; ++i) {
            assign(channel.allpasses[i], kAllpassLengths[i] + spread);
            channel.allpasses[i].setFeedback(0.5f);
        }
    }
    // Mid-range settings: wet only, room 0.5, damping 0.5, full width.
    wet_ = 1.0f;
    roomSize_ = 0.84f;
    dry_ = 0.0f;
    damp_ = 0.2f;
    width_ = 1.0f;
    freeze_ = false;
    update();
    sumInputs_.exchange(true);
    // Clearing has to follow the buffer assignment, since it writes through each filter's line and
    // length.
    for (Channel* channel : {&left_, &right_}) {
        for (ReverbComb& comb : channel->combs)
            comb.clear();
        for (ReverbAllpass& allpass : channel->allpasses)
            allpass.clear();
    }
}

// Width 1 keeps each channel to itself (wet1_ = wet_, wet2_ = 0); width 0 gives both outputs the
// same even mix. Freezing sets feedback to 1, damping to 0 and input gain to 0, so the tail
// circulates while nothing new enters.
void ReverbModel::update() {
    wet1_ = (0.5f * width_ + 0.5f) * wet_;
    wet2_ = (0.5f - 0.5f * width_) * wet_;
    roomSize1_ = freeze_ ? 1.0f : roomSize_;
    damp1_ = freeze_ ? 0.0f : damp_;
    gain_ = freeze_ ? 0.0f : kInputGain;
    for (Channel* channel : {&left_, &right_}) {
        for (ReverbComb& comb : channel->combs) {
            comb.setFeedback(roomSize1_);
            comb.setDamp(damp1_);
        }
    }
}

// Inputs from 0 to 1 give feedback from 0.7 to 0.98, short of the 1.0 used for freezing; 0.5 gives
// the constructor's 0.84.
void ReverbModel::setRoomSize(float value) {
    roomSize_ = value * kRoomScale + kRoomOffset;
    update();
}

void ReverbModel::setDamp(float value) {
    damp_ = value * kDampScale;
    update();
}

void ReverbModel::setWet(float value) {
    wet_ = value * kWetScale;
    update();
}

// The sample loop reads dry_ directly, so nothing has to be derived again.
void ReverbModel::setDry(float value) { dry_ = value * kDryScale; }

void ReverbModel::setWidth(float value) {
    width_ = value;
    update();
}

void ReverbModel::setMode(bool freeze) {
    freeze_ = freeze;
    update();
}

float ReverbModel::Channel::process(float input) {
    float out = 0.0f;
    for (ReverbComb& comb : combs)
        out += comb.process(input);
    for (ReverbAllpass& allpass : allpasses)
        out = allpass.process(out);
    return out;
}

void ReverbModel::processReplace(const float* inputLeft, const float* inputRight, float* outputLeft, float* outputRight,
                                 std::size_t count, std::size_t step) {
    for (std::size_t n = 0, i = 0; n < count; ++n, i += step) {
        // The tank rings for seconds: one sample that is not finite, or absurdly loud, would fill it for that
        // long.
        const float inL = sanitizedSample(inputLeft[i], loudestSaneSample);
        const float inR = sanitizedSample(inputRight[i], loudestSaneSample);
        float feedL, feedR;
        if (sumInputs_.load()) {
            feedL = feedR = (inL + inR) * gain_;
        } else {
            feedL = inL * gain_;
            feedR = inR * gain_;
        }
        const float outL = left_.process(feedL);
        const float outR = right_.process(feedR);
        // Both inputs were read before either output is written, so the same buffers can serve for
        // input and output.
        outputLeft[i] = outL * wet1_ + outR * wet2_ + inL * dry_;
        outputRight[i] = outR * wet1_ + outL * wet2_ + inR * dry_;
    }
}

}  // namespace kestrane::dsp
