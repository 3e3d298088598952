#include "kestrane/nodes/pitch/FAudioNodePitchFFT.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"

#include <string>

namespace kestrane::core::nodes {

constexpr Setting FAudioNodePitchFFT::settings[] = {
    numberSetting(names::pitchRatio, ratioId, 0.0f, 10.0f, 1.0f).appliedByNode(),
};

FAudioNodePitchFFT::FAudioNodePitchFFT() : FAudioNodePitchFFT(NodeConstructorContext{}) {}

FAudioNodePitchFFT::FAudioNodePitchFFT(const NodeConstructorContext& context)
    : FAudioNodeFFT(context), ratio_(settings[0]) {
    registerSettings(settings, {&ratio_});
}

std::string_view FAudioNodePitchFFT::getTypeName() const { return "FAudioNodePitchFFT"; }

std::string_view FAudioNodePitchFFT::getVersion() const { return "1.0.0"; }

int FAudioNodePitchFFT::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    if (id == ratioId) {
        ratio_.setValueClamped(value);
        return id;
    }
    return -1;
}

void FAudioNodePitchFFT::processSpectrum(float* spectrum, std::size_t, int fftSize, int overlap,
                                         bool fullSpectrum) noexcept {
    if (ratio_.value == 1.0f) {
        return;
    }
    shifter_.shift({spectrum, fftSize, overlap, fullSpectrum}, sampleRate_, ratio_.value, {});
}

}  // namespace kestrane::core::nodes
