/*
 * Shifts pitch in the frequency domain: processSpectrum receives a spectrum and hands it to the
 * shifter with the sample rate and the current ratio. setParameter only stores the ratio, so a
 * change takes effect with the next spectrum processed.
 */
#include "kestrane/nodes/FAudioNodePitchFFT.hpp"

#include "kestrane/nodes/NodeParameterNames.hpp"
#include "support/OwnParameterIds.hpp"

#include <string>

namespace kestrane::core::nodes {
namespace {

constexpr OwnParameter ownParameters[] = {{names::pitchRatio, FAudioNodePitchFFT::ratioId}};

}  // namespace

FAudioNodePitchFFT::FAudioNodePitchFFT() : FAudioNodePitchFFT(NodeConstructorContext{}) {}

FAudioNodePitchFFT::FAudioNodePitchFFT(const NodeConstructorContext& context)
    : FAudioNodeFFT(context), ratio_(std::string(names::pitchRatio), 1.0f, 0.0f, 10.0f) {
    registerVariables({&ratio_});
}

std::string_view FAudioNodePitchFFT::getTypeName() const { return "FAudioNodePitchFFT"; }

std::string_view FAudioNodePitchFFT::getVersion() const { return "1.0.0"; }

int FAudioNodePitchFFT::setParameter(int id, float value) {
    // Any answer other than -1 means the base class took the id, so it is returned untouched and
    // the ratio stays as it was.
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

int FAudioNodePitchFFT::getParameterId(std::string_view name) const {
    const int id = FAudioNode::getParameterId(name);
    return id != -1 ? id : findOwnParameterId(name, ownParameters);
}

void FAudioNodePitchFFT::processSpectrum(float* spectrum, std::size_t, int fftSize, int overlap, bool fullSpectrum) {
    // At a ratio of exactly 1 the shifter is skipped and the spectrum stays as it came.
    if (ratio_.value == 1.0f) {
        return;
    }
    shifter_.shift({spectrum, fftSize, overlap, fullSpectrum}, sampleRate_, ratio_.value, {});
}

}  // namespace kestrane::core::nodes
