/*
 * Fills the shared context with features of the current input window: pitch with its confidence,
 * and cepstral values with a loudness. The constructors size their analysers from context.sizes
 * and the model sample rate, so both must be set before a node is built. The process calls
 * overwrite their context fields, and the resets zero the pitch pair and the frames so that a
 * restarted voice does not begin with old ones.
 */
#include "kestrane/ai/dozudu3/DoZudu3FeatureNodes.hpp"

#include "kestrane/ai/UntrainedPitchNetwork.hpp"
#include "kestrane/neural/AiNames.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::ai {

DoZudu3NodeCalculateF0DNN::DoZudu3NodeCalculateF0DNN(const KsAiDoZudu3Context& context)
    : DoZudu3Node(std::string(names::doZudu3::f0Dnn)),
      calculator_(std::make_unique<signal::F0Calculator_DNN<signal::F0ConfigCents>>(
          context.modelSampleRate(), context.sizes.inputHop, std::filesystem::path(), context.config.config.dnnF0)) {
    // compute() gets a bare pointer without a length, so the window length has to be stored here
    // before the first call.
    calculator_->inputSize = context.sizes.windowLength;
    // The family has no other estimator to turn to.
    if (!pitchNetworkIsTrained()) {
        warnUntrainedPitchNetwork("DoZudu3 voice", "the voice follows about the same pitch whatever it hears");
    }
}

void DoZudu3NodeCalculateF0DNN::process(KsAiDoZudu3Context& context) {
    // The confidence comes first in the returned pair, so the order of these two names matters.
    const auto [confidence, f0] = calculator_->compute(context.window().data());
    context.f0 = f0;
    context.f0Confidence = confidence;
}

void DoZudu3NodeCalculateF0DNN::reset(KsAiDoZudu3Context& context) {
    context.f0 = 0.0f;
    context.f0Confidence = 0.0f;
}

DoZudu3NodeCalculateMelSpec::DoZudu3NodeCalculateMelSpec(const KsAiDoZudu3Context& context)
    : DoZudu3Node(std::string(names::doZudu3::melSpec)),
      analyser_({context.modelSampleRate(), context.sizes.fftSize, context.sizes.windowLength, context.sizes.melBands,
                 false, context.sizes.melMinimum, context.sizes.melMaximum}) {}

void DoZudu3NodeCalculateMelSpec::reset(KsAiDoZudu3Context& context) {
    std::fill(context.melFrame.begin(), context.melFrame.end(), 0.0f);
}

DoZudu3NodeCalculateMFCC::DoZudu3NodeCalculateMFCC(const KsAiDoZudu3Context& context)
    : DoZudu3Node(std::string(names::doZudu3::mfcc)),
      analyser_({context.modelSampleRate(), context.sizes.fftSize, context.sizes.windowLength, context.sizes.mfccBands,
                 false, context.sizes.mfccMinimum, context.sizes.mfccMaximum}),
      bands_(context.sizes.mfccBands, 0.0f),
      coefficients_(context.sizes.mfccBands, 0.0f) {}

void DoZudu3NodeCalculateMFCC::process(KsAiDoZudu3Context& context) {
    // Calls 0, 4, 8 and so on analyse; between them the context keeps the last values. Since reset
    // zeroes the counter, the first call after it analyses at once.
    if (counter_++ % 4 != 0) {
        return;
    }
    analyser_.analyse(context.window(), bands_.data());
    analyser_.calculator().computeMfcc(bands_.data(), coefficients_.data());
    std::copy_n(coefficients_.begin(), context.sizes.mfccValues, context.mfccFrame.begin());
    const float loudness = analyser_.calculator().computeLoudness();
    // std::max alone would return a NaN, because comparisons with NaN are false, so NaN is turned
    // into the -80 floor first.
    context.loudness = std::isnan(loudness) ? -80.0f : std::max(loudness, -80.0f);
}

void DoZudu3NodeCalculateMFCC::reset(KsAiDoZudu3Context& context) {
    std::fill(context.mfccFrame.begin(), context.mfccFrame.end(), 0.0f);
    counter_ = 0;
}

}  // namespace kestrane::ai
