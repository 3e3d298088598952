#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace kestrane::ai {

// One numbered scalar of a voice: exactly one of float, int32 or int64. Writing a type replaces both the
// type and the value; reading another type than the one held throws std::bad_variant_access, so a
// configuration that declares a slot with one type and a node that reads another fail loudly.
class ContextScalar {
public:
    template <class T>
    T get() const {
        return std::get<T>(value_);
    }
    template <class T>
    void set(T value) {
        value_ = value;
    }
    template <class T>
    bool holds() const {
        return std::holds_alternative<T>(value_);
    }

private:
    std::variant<float, std::int32_t, std::int64_t> value_{0.0f};
};

// A fixed-capacity ring of floats that overwrites its oldest element when full.
class FeatureRing {
public:
    void push(float value);
    float oldest() const { return data_[head_]; }
    float newest() const { return data_[tail_ == 0 ? capacity_ - 1 : tail_ - 1]; }
    std::size_t count() const { return full_ ? capacity_ : (tail_ + capacity_ - head_) % capacity_; }
    std::size_t capacity() const { return capacity_; }
    bool full() const { return full_; }
    // Empty and zeroed; the capacity stays.
    void clear();
    // A new array of `size` elements keeping the old ones in front; new ones are `fill`.
    void resize(std::size_t size, float fill);

private:
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    bool full_ = false;
    std::size_t capacity_ = 0;
    std::unique_ptr<float[]> data_;
};

// The numbered stores a configured voice's nodes and network bindings exchange values through. Ids are
// those the configuration declares; the derived context checks them against the list lengths when it reads
// the configuration, so access here is plain indexing.
class LuConvContextBase {
public:
    LuConvContextBase(std::size_t configScalarCount, std::size_t featureScalarCount, std::size_t featureBufferCount,
                      std::size_t featureRingCount);
    virtual ~LuConvContextBase() = default;

    void resizeFeatureBuffer(std::int32_t id, std::uint64_t size, float fill);
    void resizeFeatureRing(std::uint32_t id, std::uint64_t size, float fill);

    // Only float buffers and rings exist: the integer forms throw std::runtime_error on every access.
    template <class T>
    std::vector<T>& getFeatureBuffer(std::int32_t id);
    template <class T>
    FeatureRing& getFeatureRing(std::int32_t id);

    std::vector<ContextScalar> configScalars;
    std::vector<ContextScalar> modelConfigScalars;
    std::vector<ContextScalar> featureScalars;
    std::vector<std::vector<float>> featureBuffers;
    std::vector<FeatureRing> featureRings;
};

template <>
std::vector<float>& LuConvContextBase::getFeatureBuffer<float>(std::int32_t id);
template <>
std::vector<std::int32_t>& LuConvContextBase::getFeatureBuffer<std::int32_t>(std::int32_t id);
template <>
std::vector<std::int64_t>& LuConvContextBase::getFeatureBuffer<std::int64_t>(std::int32_t id);
template <>
FeatureRing& LuConvContextBase::getFeatureRing<float>(std::int32_t id);
template <>
FeatureRing& LuConvContextBase::getFeatureRing<std::int32_t>(std::int32_t id);
template <>
FeatureRing& LuConvContextBase::getFeatureRing<std::int64_t>(std::int32_t id);

}  // namespace kestrane::ai
