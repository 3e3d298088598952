/*
 * Runs fixed-size frames of float samples, already in the 16-bit range, through the Speex
 * preprocessor with noise suppression alone switched on. The constructor goes through restart,
 * which creates the Speex state and applies the settings; process then works on that state frame
 * by frame. A restart drops what the state has learned but keeps the chosen attenuation.
 */
#include "kestrane/dsp/Denoiser.hpp"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace kestrane::dsp {
namespace {

class SpeexDenoiser final : public Denoiser {
public:
    SpeexDenoiser(std::size_t frameSize, float sampleRate)
        : frameSize_(frameSize), sampleRate_(static_cast<int>(std::lround(sampleRate))), frame_(frameSize) {
        restart();
    }

    ~SpeexDenoiser() override { speex_preprocess_state_destroy(state_); }

    void process(const float* input, float* output) override {
        // Casting NaN or a float outside the 16-bit range to an integer is undefined. The clamp
        // lets NaN through, so it is turned into 0 separately. The cast drops fractions: 12.7
        // becomes 12.
        for (std::size_t i = 0; i < frameSize_; ++i) {
            const float scaled = std::clamp(input[i], -32768.0f, 32767.0f);
            frame_[i] = static_cast<spx_int16_t>(std::isnan(scaled) ? 0.0f : scaled);
        }
        speex_preprocess_run(state_, frame_.data());
        std::copy(frame_.begin(), frame_.end(), output);
    }

    void setMaximumAttenuation(float decibels) override {
        attenuationDb_ = static_cast<int>(std::lround(decibels));
        // Speex takes the limit as negative decibels: 12.4 is kept as 12 and passed as -12.
        int suppression = -attenuationDb_;
        speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppression);
    }

    void restart() override {
        // The new state comes before the old one is freed, so a failure throws with the old state
        // still in use.
        SpeexPreprocessState* fresh = speex_preprocess_state_init(static_cast<int>(frameSize_), sampleRate_);
        if (fresh == nullptr) {
            throw std::runtime_error("The noise suppressor could not be created");
        }
        if (state_ != nullptr) {
            speex_preprocess_state_destroy(state_);
        }
        state_ = fresh;
        int on = 1;
        int off = 0;
        speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DENOISE, &on);
        speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_AGC, &off);
        speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_VAD, &off);
        speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DEREVERB, &off);
        setMaximumAttenuation(static_cast<float>(attenuationDb_));
    }

    std::size_t frameSize() const override { return frameSize_; }

private:
    std::size_t frameSize_;
    int sampleRate_;
    int attenuationDb_ = 15;
    SpeexPreprocessState* state_ = nullptr;
    std::vector<spx_int16_t> frame_;
};

}  // namespace

std::unique_ptr<Denoiser> makeSpeexDenoiser(std::size_t frameSize, float sampleRate) {
    return std::make_unique<SpeexDenoiser>(frameSize, sampleRate);
}

}  // namespace kestrane::dsp
