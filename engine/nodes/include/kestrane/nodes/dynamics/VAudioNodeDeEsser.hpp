#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/dsp/BiquadFilter.hpp"
#include "kestrane/dsp/EnvelopeGainComputer.hpp"
#include "kestrane/graph/FAudioNode.hpp"

#include <vector>

namespace kestrane::core::nodes {

// Tames sibilants: each block's energy in a band (7-8 kHz by default) is measured with a band-pass; when
// its level (20·log10 of the block's summed squares) is above the threshold the whole block goes through
// a full-band compressor, otherwise it passes and the compressor's envelope is reset. In stereo sibilance
// in either channel processes both. The output is not limited.
class VAudioNodeDeEsser : public FAudioNode {
public:
    static constexpr int lowerEdgeId = 2;   // Hz
    static constexpr int upperEdgeId = 3;   // Hz
    static constexpr int bandQId = 4;       // Q of the band-pass, set directly (no setting of its own)
    static constexpr int bandCentreId = 5;  // Hz, set directly (no setting of its own)
    static constexpr int makeupId = 6;      // dB
    static constexpr int thresholdId = 7;   // dB
    static constexpr int ratioId = 8;
    static constexpr int attackId = 9;    // ms
    static constexpr int releaseId = 10;  // ms
    static constexpr int kneeId = 11;     // fraction of |threshold| (no setting of its own)

    explicit VAudioNodeDeEsser(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    // Blocks longer than the band buffers are taken in pieces of their length.
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;
    // Grows the band buffers; they never shrink.
    void setBlockSize(std::size_t maxFrames) override;

private:
    static const Setting settings[];
    void retuneFromEdges();
    static float bandLevelDb(const std::vector<float>& band, std::size_t frames);
    void processPiece(float* samples, std::size_t frames);
    void processStereoPiece(float* left, float* right, std::size_t frames);

    VariableFloat lowerEdge_;
    VariableFloat upperEdge_;
    VariableFloat makeup_;
    VariableFloat threshold_;
    VariableFloat ratio_;
    VariableFloat attack_;
    VariableFloat release_;
    float centreHz_;
    float q_;
    dsp::BiquadFilter bandPass_;
    dsp::EnvelopeGainComputer compressor_;
    std::vector<float> bands_[2];
};

}  // namespace kestrane::core::nodes
