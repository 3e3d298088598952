#include "kestrane/ai/KsAiResampler.hpp"

#include <samplerate.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace kestrane::ai {

std::size_t OutputCountEstimator::estimate(std::size_t n) noexcept {
    const float exact = static_cast<float>(n) * ratio_;
    const float whole = std::floor(exact);
    auto count = static_cast<std::size_t>(whole);
    carry_ += exact - whole;
    if (carry_ > 1.0f) {
        carry_ -= 1.0f;
        ++count;
    }
    return count;
}

KsAiResampler::KsAiResampler(float ratio) : ratio_(ratio), estimator_(ratio) {
    int error = 0;
    converter_ = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
    if (converter_ == nullptr) {
        throw std::runtime_error(std::string("KsAiResampler => ") + src_strerror(error));
    }
    src_set_ratio(converter_, ratio);
}

KsAiResampler::~KsAiResampler() { src_delete(converter_); }

std::size_t KsAiResampler::resample(const float* input, std::size_t n, float* output, std::size_t capacity) noexcept {
    SRC_DATA data{};
    data.data_in = input;
    data.input_frames = static_cast<long>(n);
    data.data_out = output;
    data.output_frames = static_cast<long>(capacity);
    data.src_ratio = ratio_;
    data.end_of_input = 0;
    if (src_process(converter_, &data) != 0) {
        return 0;
    }
    return static_cast<std::size_t>(data.output_frames_gen);
}

}  // namespace kestrane::ai
