#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/FAudioNode.hpp"

#include <array>
#include <cstdint>

namespace kestrane::core {
class AudioGraph;
}

namespace kestrane::core::nodes {

// Turns the chords it is given (in the chord detection node's numbering: 0-11 single notes, 12-23 major,
// 24-35 minor triads, root C to B) into control values of its graph: once 64 chords have arrived, a
// ready flag and the major key (0-11) that fits the chords counted so far; every block, the latest
// chord as a triad flag and a value (the note 0-11, a major root negated 0 to -11, a minor root + 15).
// The audio passes unchanged.
class VAudioNodeScaleSelector : public FAudioNode {
public:
    static constexpr int chordId = 2;
    static constexpr std::size_t historyLength = 64;
    static constexpr int keyCount = 12;
    static constexpr int triadCount = 24;

    VAudioNodeScaleSelector();
    explicit VAudioNodeScaleSelector(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    // 2: one more chord, truncated and limited to [0, 35]; repeats count too.
    int setParameter(int id, float value) override;

    // How often each major (0-11) and minor (12-23) chord was counted.
    const std::array<std::uint64_t, triadCount>& getCounts() const noexcept { return counts_; }
    // The key row with the largest score over the counts; the first of equal rows wins.
    int estimateKey() const;

private:
    static const Setting settings[];
    void countSinceWrap();
    void post(std::string_view name, float value);

    VariableInteger chord_;
    AudioGraph* graph_;
    std::array<std::int32_t, historyLength> history_{};
    // 64-bit: every block adds up to 63, which would overflow 32 bits within days of running.
    std::array<std::uint64_t, triadCount> counts_{};
    bool full_ = false;
    std::size_t position_ = 0;
};

}  // namespace kestrane::core::nodes
