#pragma once

#include "kestrane/ai/KsAiDtlnContext.hpp"
#include "kestrane/ai/KsAiNode.hpp"
#include "kestrane/ai/OnnxStatefulModel.hpp"
#include "kestrane/dsp/FFTAlgo.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane::ai {

// DTLN noise suppression, one frame per run: the first submodel turns the windowed frame's magnitude
// spectrum into an enhanced magnitude, which rejoins the frame's phase; the second submodel turns the
// resulting time frame into the output frame, which is overlap-added and delivered a hop at a time. Both
// submodels carry their recurrent states from run to run through the configured pairs.
class KsAiNodeDtlnSpeechEnhancement : public KsAiNode<KsAiDtlnContext> {
public:
    // Loads both submodels (modelFolder / model + "_pt0.dat" and "_pt1.dat", encrypted) and checks the
    // configured positions and sizes against them (std::runtime_error naming what does not fit).
    explicit KsAiNodeDtlnSpeechEnhancement(KsAiDtlnContext& context);

    void process(KsAiDtlnContext& context) override;
    void reset(KsAiDtlnContext& context) override;
    std::size_t getRequiredInputSize(const KsAiDtlnContext&) const override { return frameSize_; }

private:
    void checkAgainstModels(const DtlnConfig& config) const;

    std::size_t frameSize_;
    std::size_t hopSize_;
    std::size_t binCount_;
    DtlnConfig config_;
    OnnxStatefulModel first_;
    OnnxStatefulModel second_;
    core::FFTAlgo fft_;
    std::vector<float> window_;
    std::vector<float> frame_;
    std::vector<float> magnitude_;
    std::vector<float> phase_;     // each bin's unit phasor, interleaved: the enhanced magnitude scales it
    std::vector<float> spectrum_;  // interleaved bins
    std::vector<float> overlap_;
};

}  // namespace kestrane::ai
