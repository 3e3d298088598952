#pragma once

#include "kestrane/ai/KsAiDtlnContext.hpp"
#include "kestrane/ai/KsAiNode.hpp"
#include "kestrane/ai/OnnxModel.hpp"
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

    // A recurrent state value beyond this (or not finite) is a fault of the model.
    static constexpr float maxSaneState = 1.0e6f;

    void process(KsAiDtlnContext& context) override;
    void reset(KsAiDtlnContext& context) override;
    std::size_t getRequiredInputSize(const KsAiDtlnContext&) const override { return frameSize_; }

private:
    struct Submodel {
        std::unique_ptr<OnnxModel> model;
        std::vector<Ort::Value> inputs;
        std::vector<std::int64_t> counts;
    };

    void checkAgainstModels(const DtlnConfig& config) const;
    static void clearInput(Submodel& submodel, std::uint64_t position);
    // Copies each state output to its input, or zeros all of them when one value is out of bounds.
    void feedBackStates(Submodel& submodel, const std::vector<Ort::Value>& outputs,
                        const std::vector<std::pair<std::uint64_t, std::uint64_t>>& states);

    std::size_t frameSize_;
    std::size_t hopSize_;
    std::size_t binCount_;
    DtlnConfig config_;
    Submodel first_;
    Submodel second_;
    core::FFTAlgo fft_;
    std::vector<float> window_;
    std::vector<float> frame_;
    std::vector<float> magnitude_;
    std::vector<float> phase_;
    std::vector<float> spectrum_;  // interleaved bins
    std::vector<float> overlap_;
    bool stateResetLogged_ = false;
};

}  // namespace kestrane::ai
