#include "kestrane/ai/luconv/RollingStatistics.hpp"

#include <cmath>

namespace kestrane::ai {

void RollingStatistics::push(float x) {
    const std::size_t n = count();
    bool removed = false;
    float b = 0.0f;
    if (full_) {
        b = data_[head_];
        head_ = (head_ + 1) % windowSize;
        full_ = false;
        removed = true;
    }
    const float nf = static_cast<float>(n);
    const float h = nf / (nf + 1.0f);
    const double difference = static_cast<double>(mean - x);
    const double n1 = static_cast<double>(n + 1);
    variance = std::fma(h, variance, static_cast<float>(static_cast<double>(n) / (n1 * n1) * difference * difference));
    mean = std::fma(mean, h, x / static_cast<float>(n + 1));
    if (removed) {
        mean = std::fma(static_cast<float>(n + 1), mean, -b) / nf;
        const double m = mean, v = variance, dn = static_cast<double>(n);
        variance = static_cast<float>((n1 * n1 * v - dn * (m - b) * (m - b)) / (dn * n1));
    }
    std = std::sqrt(variance);
    data_[tail_] = x;
    tail_ = (tail_ + 1) % windowSize;
    full_ = tail_ == head_;
}

void RollingStatistics::clear() {
    mean = variance = std = 0.0f;
    head_ = tail_ = 0;
    full_ = false;
    data_.fill(0.0f);
}

}  // namespace kestrane::ai
