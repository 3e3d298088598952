#include "kestrane/nodes/sources/FAudioNodeTone.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <string>

namespace kestrane::core::nodes {
namespace {}  // namespace

constexpr Setting FAudioNodeTone::settings[] = {
    numberSetting(names::amplitude, amplitudeId, 0.0f, 1.0f, 1.0f),
    numberSetting(names::frequency, frequencyId, 0.0f, 20000.0f, 440.0f, "Hz").appliedByNode(),
};

FAudioNodeTone::FAudioNodeTone() : FAudioNodeTone(NodeConstructorContext{}) {}

FAudioNodeTone::FAudioNodeTone(const NodeConstructorContext& context)
    : FAudioNode(context),
      amplitude_(settings[0]),
      frequency_(settings[1]),
      increment_(frequency_.value * twoPi / sampleRate_) {
    registerSettings(settings, {&amplitude_, &frequency_});
}

std::string_view FAudioNodeTone::getTypeName() const { return "FAudioNodeTone"; }

std::string_view FAudioNodeTone::getVersion() const { return "1.0.0"; }

void FAudioNodeTone::processMono(float* samples, std::size_t frames) noexcept {
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = clampSample(std::sin(static_cast<float>(phase_)) * amplitude_.value);
        phase_ += increment_;
        if (phase_ >= twoPi) {
            phase_ -= twoPi;
        }
    }
}

int FAudioNodeTone::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case frequencyId: increment_ = frequency_.setValueClamped(value) * twoPi / sampleRate_; return id;
        default: return -1;
    }
}

}  // namespace kestrane::core::nodes
