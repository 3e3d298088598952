#include "kestrane/ai/luconv/LuConvContextBase.hpp"

#include <algorithm>
#include <stdexcept>

namespace kestrane::ai {

void FeatureRing::push(float value) {
    const std::size_t free = full_ ? 0 : capacity_ - (tail_ + capacity_ - head_) % capacity_;
    data_[tail_] = value;
    tail_ = (tail_ + 1) % capacity_;
    if (free == 0) {
        head_ = tail_;
    } else if (free == 1) {
        full_ = true;
    }
}

void FeatureRing::clear() {
    head_ = 0;
    tail_ = 0;
    full_ = false;
    std::fill_n(data_.get(), capacity_, 0.0f);
}

void FeatureRing::resize(std::size_t size, float fill) {
    auto data = std::make_unique<float[]>(size);
    if (data_) {
        const std::size_t kept = std::min(capacity_, size);
        std::copy_n(data_.get(), kept, data.get());
        std::fill(data.get() + kept, data.get() + size, fill);
    } else {
        std::fill_n(data.get(), size, fill);
    }
    data_ = std::move(data);
    capacity_ = size;
}

LuConvContextBase::LuConvContextBase(std::size_t configScalarCount, std::size_t featureScalarCount,
                                     std::size_t featureBufferCount, std::size_t featureRingCount)
    : configScalars(configScalarCount),
      featureScalars(featureScalarCount),
      featureBuffers(featureBufferCount),
      featureRings(featureRingCount) {}

void LuConvContextBase::resizeFeatureBuffer(std::int32_t id, std::uint64_t size, float fill) {
    featureBuffers[static_cast<std::size_t>(id)].resize(size, fill);
}

void LuConvContextBase::resizeFeatureRing(std::uint32_t id, std::uint64_t size, float fill) {
    featureRings[id].resize(size, fill);
}

template <>
std::vector<float>& LuConvContextBase::getFeatureBuffer<float>(std::int32_t id) {
    return featureBuffers[static_cast<std::size_t>(id)];
}
template <>
std::vector<std::int32_t>& LuConvContextBase::getFeatureBuffer<std::int32_t>(std::int32_t) {
    throw std::runtime_error("LuConvContextBase doesn't currently support buffers of ints");
}
template <>
std::vector<std::int64_t>& LuConvContextBase::getFeatureBuffer<std::int64_t>(std::int32_t) {
    throw std::runtime_error("LuConvContextBase doesn't currently support buffers of int64_t");
}
template <>
FeatureRing& LuConvContextBase::getFeatureRing<float>(std::int32_t id) {
    return featureRings[static_cast<std::size_t>(id)];
}
template <>
FeatureRing& LuConvContextBase::getFeatureRing<std::int32_t>(std::int32_t) {
    throw std::runtime_error("LuConvContextBase doesn't currently support ring buffers of ints");
}
template <>
FeatureRing& LuConvContextBase::getFeatureRing<std::int64_t>(std::int32_t) {
    throw std::runtime_error("LuConvContextBase doesn't currently support ring buffers of int64_t");
}

}  // namespace kestrane::ai
