#pragma once

#include "kestrane/signal/Envelope.hpp"
#include "kestrane/signal/NamespaceTraits.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrane::signal {

// Component and status bits of a spectral frame's flag word.
namespace frameBits {
inline constexpr std::uint64_t levels = 0x1;
inline constexpr std::uint64_t frequencies = 0x2;
inline constexpr std::uint64_t phases = 0x4;
inline constexpr std::uint64_t partials = levels | frequencies | phases;
inline constexpr std::uint64_t spectralEnvelope = 0x80;
inline constexpr std::uint64_t secondEnvelope = 0x100;
inline constexpr std::uint64_t pitch = 0x200;
inline constexpr std::uint64_t repeatMarker = 0x400;
inline constexpr std::uint64_t secondFurther = 0x800;
inline constexpr std::uint64_t thirdFurther = 0x1000;
inline constexpr std::uint64_t descriptor = 0x2000;
inline constexpr std::uint64_t auxiliary = 0x4000;
inline constexpr std::uint64_t thirdEnvelope = 0x20000;
inline constexpr std::uint64_t windowType = 0x40000;
inline constexpr std::uint64_t windowLength = 0x80000;
inline constexpr std::uint64_t carriedWithFurther = 0x10000000;
inline constexpr std::uint64_t carriedWithPartials = 0x40000000;
inline constexpr std::uint64_t pitchInCents = 0x80000000;
inline constexpr std::uint64_t status = 0xf0000000;
// Every component, no status bit.
inline constexpr std::uint64_t allComponents = 0x2f0fffffff;
}  // namespace frameBits

// A frame's pitch when it has none.
inline constexpr float noPitch = -FLT_MAX;
// The level of an empty partial slot, in dB.
inline constexpr float emptyLevel = 10000.0f;

// Voicing measures of one frame; every field starts at 0.
struct FrameDescriptor {
    std::int32_t validityMask = 0;
    float zeroCrossingRate = 0.0f;
    float slopeChangeRate = 0.0f;
    float energy = 0.0f;
    float levelFlag = 0.0f;
    float salience = 0.0f;
    float levelDb = 0.0f;
    float spectralRatio = 0.0f;
    float targetPitchCents = 0.0f;
    float highLagRatio = 0.0f;
    float zeroCrossingNonUniformity = 0.0f;
    float pulsePhase = 0.0f;
    float voicingConfidence = 0.0f;
};

// One analysis or synthesis frame: partials (frequency, level, phase), pitch, voicing measures and optional
// envelopes, each present when its flag bit is set. Components are allocated, copied and cleared by mask,
// so a frame is recycled without reallocating its arrays. No operation throws.
template <class Traits>
class BasicFrame {
public:
    using Envelope = BasicEnvelope<Traits>;
    using AuxiliaryRecord = std::array<std::byte, 40>;

    BasicFrame() = default;
    BasicFrame(const BasicFrame&) = delete;
    BasicFrame& operator=(const BasicFrame&) = delete;
    ~BasicFrame();

    // 0 done, 1 an array could not be allocated, 2 a partial count of 0 or below.
    int allocate(std::uint64_t mask, int partialCount, bool initialise);
    int allocatePartials(int partialCount, std::uint64_t mask, bool initialise);
    // 0, or the target's allocation failure. An envelope the target lacks is created for the copy.
    int copyTo(BasicFrame& target, std::uint64_t mask, bool copyTime) const;
    int clear(std::uint64_t mask, bool keepStorage);
    // Drops the partials from `count` on, keeping the arrays for a later, longer use.
    void truncatePartials(int count) { partialCount_ = std::clamp(count, 0, partialCount_); }

    double time = 0.0;
    std::uint64_t flags = 0;
    float pitch = 0.0f;
    std::array<float, 3> further{-200.0f, -200.0f, -200.0f};
    std::uint8_t windowType = 255;
    std::int32_t windowLength = 0;

    int partialCount() const { return partialCount_; }
    float* frequencies() { return frequencies_.values.get(); }
    float* levels() { return levels_.values.get(); }
    float* phases() { return phases_.values.get(); }
    const float* frequencies() const { return frequencies_.values.get(); }
    const float* levels() const { return levels_.values.get(); }
    const float* phases() const { return phases_.values.get(); }
    Envelope* envelope(std::uint64_t bit) { return envelopeSlot(bit).get(); }
    // The envelope of one role when the frame holds it (its flag set); kept storage does not count.
    const Envelope* heldEnvelope(std::uint64_t bit) const { return (flags & bit) != 0 ? envelope(bit) : nullptr; }
    const Envelope* envelope(std::uint64_t bit) const { return const_cast<BasicFrame*>(this)->envelopeSlot(bit).get(); }
    // Creates the envelope of one role (spectral, second or third) when it is missing.
    Envelope& ensureEnvelope(std::uint64_t bit);
    FrameDescriptor* descriptor() { return descriptor_.get(); }
    const FrameDescriptor* descriptor() const { return descriptor_.get(); }
    AuxiliaryRecord* auxiliary() { return auxiliary_.get(); }
    std::unique_ptr<Envelope>& smoothedEnvelope() { return smoothed_; }
    // A smoothed envelope with points; an emptied one keeps its storage for the frame's next use.
    bool hasSmoothedEnvelope() const { return smoothed_ && smoothed_->pointCount() > 0; }

private:
    struct PartialArray {
        std::unique_ptr<float[]> values;
        int length = 0;
    };

    PartialArray& partialArray(std::uint64_t bit);
    std::unique_ptr<Envelope>& envelopeSlot(std::uint64_t bit);
    int allocatePartialGroup(std::uint64_t requested, int count, bool initialise);

    int partialCount_ = 0;
    PartialArray frequencies_;
    PartialArray levels_;
    PartialArray phases_;
    std::unique_ptr<Envelope> spectralEnvelope_;
    std::unique_ptr<Envelope> secondEnvelope_;
    std::unique_ptr<FrameDescriptor> descriptor_;
    std::unique_ptr<AuxiliaryRecord> auxiliary_;
    std::unique_ptr<Envelope> thirdEnvelope_;
    std::unique_ptr<Envelope> smoothed_;
};

extern template class BasicFrame<TransRTTraits>;
extern template class BasicFrame<F0RTTraits>;

namespace LuTransRT {
using CSMSFrame = BasicFrame<TransRTTraits>;
}
namespace LuF0RT {
using CSMSFrame = BasicFrame<F0RTTraits>;
}

}  // namespace kestrane::signal
