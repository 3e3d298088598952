/*
 * Runs a cookbook second-order filter in double precision, with its width set by Q. design()
 * refreshes one set of coefficients after a change to any of the node's own settings, and filter()
 * applies them to a channel. Mono, left and right each have their own history, so the channels
 * share coefficients but not state.
 */
#include "kestrane/nodes/filters/VAudioNodeBiquad.hpp"

#include "kestrane/dsp/CookbookDesign.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/DesignFrequency.hpp"
#include "support/SampleLimit.hpp"

#include <cmath>
#include <numbers>
#include <string>

namespace kestrane::core::nodes {
namespace {}  // namespace

constexpr Setting VAudioNodeBiquad::settings[] = {
    numberSetting(names::frequency, frequencyId, 20.0f, 20000.0f, 500.0f, "Frequency (Hz)").appliedByNode(),
    numberSetting(names::gain, gainId, -40.0f, 10.0f, 0.0f, "Gain (dB)").appliedByNode(),
    numberSetting(names::q, qId, 0.01f, 30.0f, 0.70710677f, "Q").appliedByNode(),
    wholeNumberSetting(names::filterType, typeId, 1, 8, 1, "Response").appliedByNode(),
};

VAudioNodeBiquad::VAudioNodeBiquad(const NodeConstructorContext& context)
    : FAudioNode(context),
      frequency_(settings[0]),
      gain_(settings[1]),
      q_(settings[2]),
      type_(settings[3]),
      cachedType_(type_.value) {
    registerSettings(settings, {&frequency_, &gain_, &q_, &type_});
    mono_.set(VariableField::Default, true);
    // The line above changes the default; this one sets the mono setting through the base class,
    // so the node starts out in mono.
    FAudioNode::setParameter(monoId, 1.0f);
    // Makes the coefficients match the defaults before the first block.
    design();
}

std::string_view VAudioNodeBiquad::getTypeName() const { return "VAudioNodeBiquad"; }

std::string_view VAudioNodeBiquad::getVersion() const { return "1.0.0"; }

int VAudioNodeBiquad::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case frequencyId: frequency_.setValueClamped(value); break;
        case gainId: gain_.setValueClamped(value); break;
        case qId: q_.setValueClamped(value); break;
        // design() reads cachedType_, so it must be updated before the call below.
        case typeId: cachedType_ = type_.setValueClamped(value); break;
        default: return -1;
    }
    design();
    return id;
}

void VAudioNodeBiquad::design() {
    // The exponent is gain / 40, which yields the square root of the linear gain: 10 dB gives
    // about 1.78.
    const double A = std::pow(10.0, static_cast<double>(gain_.value * 0.025f));
    const double w0 =
        static_cast<double>(designFrequency(frequency_.value, sampleRate_)) * 2.0 * std::numbers::pi / sampleRate_;
    // This is sin(w0) / (2 * Q); a Q of 0.5 gives sin(w0) itself.
    const double alpha = std::sin(w0) * (0.5 / q_.value);
    // The shelf term is built from alpha, so Q shapes the shelves as well. If no design is
    // returned, the previous coefficients remain.
    if (const auto designed =
            dsp::designCookbook<double>(cachedType_, A, alpha, std::cos(w0), 2.0 * std::sqrt(A) * alpha)) {
        b0_ = designed->b0;
        b1_ = designed->b1;
        b2_ = designed->b2;
        a1_ = designed->a1;
        a2_ = designed->a2;
    }
}

// Const because everything that changes is in the caller's Memory, which lets one routine serve
// all three histories.
void VAudioNodeBiquad::filter(Memory& memory, float* samples, std::size_t frames) const {
    for (std::size_t i = 0; i < frames; ++i) {
        const double x = samples[i];
        const double y = std::fma(
            -a2_, memory.y2, std::fma(-a1_, memory.y1, std::fma(b2_, memory.x2, std::fma(b1_, memory.x1, x * b0_))));
        // History moves from oldest to newest; reversing a pair would lose the older value.
        memory.x2 = memory.x1;
        memory.x1 = x;
        memory.y2 = memory.y1;
        memory.y1 = y;
        // Limiting and rounding to float affect the written sample only; the history keeps y in
        // full precision.
        samples[i] = limitSample(static_cast<float>(y));
    }
}

void VAudioNodeBiquad::processMono(float* samples, std::size_t frames) noexcept {
    makeInputSafe(samples, frames);
    filter(monoMemory_, samples, frames);
}

void VAudioNodeBiquad::processStereo(float* left, float* right, std::size_t frames) noexcept {
    if (isMono()) {
        processStereoAsMono(left, right, frames);
        return;
    }
    makeInputSafe(left, right, frames);
    // monoMemory_ is not touched here, so a return to mono resumes from the history of the last
    // mono block.
    filter(left_, left, frames);
    filter(right_, right, frames);
}

}  // namespace kestrane::core::nodes
