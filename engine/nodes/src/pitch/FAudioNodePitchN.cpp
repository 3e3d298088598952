#include "kestrane/nodes/pitch/FAudioNodePitchN.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

constexpr int shortestWindow = 256;
constexpr int longestWindow = 4096;

}  // namespace

constexpr Setting FAudioNodePitchN::settings[] = {
    numberSetting(names::pitchShift, shiftId, -0.5f, 0.5f, 0.0f),
    wholeNumberSetting(names::window, windowId, shortestWindow, longestWindow, 512).appliedByNode(),
};

FAudioNodePitchN::FAudioNodePitchN() : FAudioNodePitchN(NodeConstructorContext{}) {}

FAudioNodePitchN::FAudioNodePitchN(const NodeConstructorContext& context)
    : FAudioNode(context), shift_(settings[0]), window_(settings[1]) {
    registerSettings(settings, {&shift_, &window_});
    buffer_.reserve(longestWindow);
    setWindow(512);
}

std::string_view FAudioNodePitchN::getTypeName() const { return "FAudioNodePitchN"; }

std::string_view FAudioNodePitchN::getVersion() const { return "1.0.0"; }

void FAudioNodePitchN::setWindow(std::size_t length) {
    if (length < shortestWindow || length > longestWindow || (length & (length - 1)) != 0) {
        return;
    }
    halfLength_ = static_cast<float>(length) * 0.5f;
    if (buffer_.size() != length) {
        buffer_.assign(length, 0.0f);  // within the reserved capacity: no allocation
    }
    if (write_ >= length) {
        write_ = 0;
    }
}

void FAudioNodePitchN::processMono(float* samples, std::size_t frames) noexcept {
    const float s = shift_.value;
    if (s == 0.0f || std::isnan(s)) {
        return;
    }
    const std::size_t n = buffer_.size();
    const float span = static_cast<float>(n) * s;
    const auto wrap = [n](int index) {
        return static_cast<std::size_t>(index < 0 ? index + static_cast<int>(n) : index);
    };
    for (std::size_t i = 0; i < frames; ++i) {
        buffer_[write_] = samples[i];
        const float drift = s * static_cast<float>(write_);
        const int first = static_cast<int>((static_cast<float>(write_) - halfLength_) + drift);
        const float weight = drift / span;
        const float a = buffer_[wrap(first)];
        const float b = buffer_[wrap(static_cast<int>(static_cast<float>(first) - span))];
        samples[i] = clampSample((a - weight * a) + weight * b);
        write_ = write_ + 1 == n ? 0 : write_ + 1;
    }
}

int FAudioNodePitchN::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case windowId: {
            // The power of two nearest on a logarithmic scale; zero, negative and NaN give the shortest.
            const float exponent = std::trunc(std::log(value) * 1.442695f + 0.5f);
            const float power = std::exp2(exponent);
            const int length = (power >= shortestWindow && power <= longestWindow) ? static_cast<int>(power)
                               : power > longestWindow                             ? longestWindow
                                                                                   : shortestWindow;
            window_.value = length;
            setWindow(static_cast<std::size_t>(length));
            return id;
        }
        default: return -1;
    }
}

}  // namespace kestrane::core::nodes
