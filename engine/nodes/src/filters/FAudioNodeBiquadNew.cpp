/*
 * Offers seven second-order responses, designed with the bilinear transform in double precision.
 * Ids that the base class does not take end in design(), which turns frequency, Q, gain and the
 * selected response into five coefficients. Here the a coefficients weight the input and the b
 * coefficients the feedback, the reverse of the cookbook nodes. processMono runs a transposed
 * direct form II with two state values, z1_ and z2_.
 */
#include "kestrane/nodes/filters/FAudioNodeBiquadNew.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/DesignFrequency.hpp"
#include "support/SampleLimit.hpp"

#include <cmath>
#include <numbers>
#include <string>

namespace kestrane::core::nodes {
namespace {

// At 0 Hz the high-pass and shelf designs put a double pole on the unit circle.
constexpr float lowestFrequency = 0.5f;

}  // namespace

// Rows 3 to 9 are the selectors, in the same order as the cases in design(). Their ids must stay
// consecutive, since setParameter gets the response by subtracting firstSelectorId.
constexpr Setting FAudioNodeBiquadNew::settings[] = {
    numberSetting(names::frequency, frequencyId, 0.0f, 20000.0f, 0.5f, "Frequency (Hz)").appliedByNode(),
    numberSetting(names::q, qId, 0.1f, 10.0f, 0.707f, "Q").appliedByNode(),
    numberSetting(names::gain, gainId, -30.0f, 30.0f, 0.0f, "Gain (dB)").appliedByNode(),
    // The response selectors: setting one selects it and clears the others.
    switchSetting(names::lowPass, firstSelectorId, true).appliedByNode(),
    switchSetting(names::highPass, firstSelectorId + 1, false).appliedByNode(),
    switchSetting(names::bandPass, firstSelectorId + 2, false).appliedByNode(),
    switchSetting(names::notch, firstSelectorId + 3, false).appliedByNode(),
    switchSetting(names::peak, firstSelectorId + 4, false).appliedByNode(),
    switchSetting(names::lowShelf, firstSelectorId + 5, false).appliedByNode(),
    switchSetting(names::highShelf, firstSelectorId + 6, false).appliedByNode(),
};

FAudioNodeBiquadNew::FAudioNodeBiquadNew(const NodeConstructorContext& context)
    : FAudioNode(context),
      frequency_(settings[0]),
      q_(settings[1]),
      gain_(settings[2]),
      selectors_{VariableBoolean(settings[3]), VariableBoolean(settings[4]), VariableBoolean(settings[5]),
                 VariableBoolean(settings[6]), VariableBoolean(settings[7]), VariableBoolean(settings[8]),
                 VariableBoolean(settings[9])} {
    registerSettings(settings, {&frequency_, &q_, &gain_, &selectors_[0], &selectors_[1], &selectors_[2],
                                &selectors_[3], &selectors_[4], &selectors_[5], &selectors_[6]});
    // Gives the first block coefficients that match the default settings.
    design();
}

std::string_view FAudioNodeBiquadNew::getTypeName() const { return "FAudioNodeBiquadNew"; }

std::string_view FAudioNodeBiquadNew::getVersion() const { return "1.0.0"; }

int FAudioNodeBiquadNew::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    int answer = id;
    if (id == frequencyId) {
        frequency_.setValueClamped(value);
    } else if (id == qId) {
        q_.setValueClamped(value);
    } else if (id == gainId) {
        gain_.setValueClamped(value);
    } else if (id >= firstSelectorId && id < firstSelectorId + responseCount) {
        // The id alone chooses the response. Sending 0 to the third selector still selects
        // response 2, with every selector then reading false.
        response_ = id - firstSelectorId;
        for (VariableBoolean& selector : selectors_) {
            selector.value = false;
        }
        selectors_[response_].value = value > 0.5f;
    } else {
        answer = -1;
    }
    // Also runs for an unknown id, where it computes the same coefficients again.
    design();
    return answer;
}

void FAudioNodeBiquadNew::design() {
    // The tangent compensates for the frequency warping of the bilinear transform. A quarter of
    // the sample rate gives tan(pi / 4) = 1.
    const double K =
        std::tan(std::numbers::pi * designFrequency(frequency_.value, sampleRate_, lowestFrequency) / sampleRate_);
    const double KK = K * K;
    // V comes from the magnitude of the gain and is at least 1; the sign is kept in cut. Both +20
    // dB and -20 dB give V = 10.
    const double V = std::pow(10.0, std::fabs(gain_.value) * 0.05);
    const double Q = q_.value;
    const bool cut = !(gain_.value >= 0.0f);
    // plain normalises by the leading term of the denominator that the first four responses share;
    // lower is that denominator's last term before scaling.
    const double plain = 1.0 / (1.0 + K / Q + KK);
    const double lower = (1.0 - K / Q + KK);
    const double root2 = std::numbers::sqrt2;
    const double root2V = std::sqrt(2.0 * V);
    // A boosting shelf divides by the flat polynomial, a cutting one by the shelf polynomial.
    const auto setShelf = [this](const double* numerator, const double* denominator) {
        // Scaling by the first denominator term makes it 1, which is why it is not stored.
        const double n = 1.0 / denominator[0];
        a0_ = numerator[0] * n;
        a1_ = numerator[1] * n;
        a2_ = numerator[2] * n;
        b1_ = denominator[1] * n;
        b2_ = denominator[2] * n;
    };
    switch (response_) {
        // The numerator KK * (1, 2, 1) vanishes at Nyquist. At 0 Hz both polynomials sum to 4 *
        // KK, so the gain there is 1.
        case 0:
            a0_ = KK * plain;
            a1_ = 2.0 * a0_;
            a2_ = a0_;
            b1_ = 2.0 * (KK - 1.0) * plain;
            b2_ = lower * plain;
            break;
        // The numerator (1, -2, 1) vanishes at 0 Hz, and the gain at Nyquist is 1.
        case 1:
            a0_ = plain;
            a1_ = -2.0 * plain;
            a2_ = plain;
            b1_ = 2.0 * (KK - 1.0) * plain;
            b2_ = lower * plain;
            break;
        case 2:
            a0_ = K / Q * plain;
            a1_ = 0.0;
            a2_ = -a0_;
            b1_ = 2.0 * (KK - 1.0) * plain;
            b2_ = lower * plain;
            break;
        // The zeros lie on the unit circle at the chosen frequency, which removes it completely;
        // the gain is 1 at 0 Hz and at Nyquist.
        case 3:
            a0_ = (1.0 + KK) * plain;
            a1_ = 2.0 * (KK - 1.0) * plain;
            a2_ = a0_;
            b1_ = a1_;
            b2_ = lower * plain;
            break;
        case 4: {
            // A cut swaps numerator and denominator, so -6 dB exactly undoes +6 dB. n has to
            // follow the swap, because it normalises whichever polynomial is the denominator. At 0
            // dB V is 1 and the two are equal, so the signal passes unchanged.
            const double n = cut ? 1.0 / (1.0 + V * K / Q + KK) : plain;
            a0_ = (cut ? 1.0 + K / Q + KK : 1.0 + V * K / Q + KK) * n;
            a1_ = 2.0 * (KK - 1.0) * n;
            a2_ = (cut ? lower : 1.0 - V * K / Q + KK) * n;
            b1_ = a1_;
            b2_ = (cut ? 1.0 - V * K / Q + KK : lower) * n;
            break;
        }
        case 5: {
            const double flat[3] = {1.0 + root2 * K + KK, 2.0 * (KK - 1.0), 1.0 - root2 * K + KK};
            const double shelf[3] = {1.0 + root2V * K + V * KK, 2.0 * (V * KK - 1.0), 1.0 - root2V * K + V * KK};
            // At 0 Hz the shelf polynomial sums to 4 * V * KK and the flat one to 4 * KK, so a
            // boost gives V there and a cut 1 / V.
            setShelf(cut ? flat : shelf, cut ? shelf : flat);
            break;
        }
        case 6: {
            const double flat[3] = {1.0 + root2 * K + KK, 2.0 * (KK - 1.0), 1.0 - root2 * K + KK};
            const double shelf[3] = {V + root2V * K + KK, 2.0 * (KK - V), V - root2V * K + KK};
            // Here the ratio V appears at Nyquist, while at 0 Hz both polynomials sum to 4 * KK.
            setShelf(cut ? flat : shelf, cut ? shelf : flat);
            break;
        }
        default: break;
    }
}

void FAudioNodeBiquadNew::processMono(float* samples, std::size_t frames) noexcept {
    makeInputSafe(samples, frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double x = samples[i];
        // The output is rounded to float before it is fed back, so the state follows the rounded
        // value, not the limited one.
        const float out = static_cast<float>(x * a0_ + z1_);
        const double y = out;
        const double nextZ2 = x * a2_ - y * b2_;
        // Uses the previous z2_, so z2_ may be overwritten only after this line.
        z1_ = x * a1_ + z2_ - y * b1_;
        z2_ = nextZ2;
        samples[i] = limitSample(out);
    }
}

}  // namespace kestrane::core::nodes
