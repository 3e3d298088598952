#pragma once

#include "kestrane/ai/dozudu3/DoZudu3BandVocoder.hpp"
#include "kestrane/ai/dozudu3/DoZudu3FrameDelay.hpp"
#include "kestrane/ai/dozudu3/DoZudu3PitchControl.hpp"
#include "kestrane/ai/dozudu3/DoZudu3SourceFilter.hpp"
#include "kestrane/ai/dozudu3/KsAiDoZudu3Context.hpp"
#include "kestrane/neural/CausalConvolution.hpp"
#include "kestrane/neural/GruLayer.hpp"

#include <memory>
#include <vector>

namespace kestrane::ai {

// What one block of a third-generation network hears: the context's newest frames and the user's
// parameters.
struct DoZudu3BlockInput {
    const float* mel = nullptr;  // at least 93 dB values
    float* mfcc = nullptr;       // 30 values, delayed in place (version 3)
    float f0 = 0.0f;             // octaves relative to 440 Hz
    float loudness = -80.0f;     // dB (version 4)
    int speaker = 0;             // clamped here to the voice's speakers
    float timbreScaling = 0.0f;
    DoZudu3PitchSwitches switches;  // the transposition in octaves
};

// One network class for the model versions 0 to 4: phonetic encoder (gated blocks on the mel frame, or five
// recurrent layers on the MFCC frame every fourth block), speaker path, prenet, envelope net (version 2's on
// its source-filter mel), conditioning and the band vocoder. Built once from the context's configuration and weights; a
// block allocates nothing.
class DoZudu3Network {
public:
    static constexpr int melBands = 93;
    static constexpr int mfccValues = 30;

    // Throws std::invalid_argument for sizes the configuration gives outside the layers' limits, LayerWeightsError for
    // a layer that does not fit; missing layers stay zero and are listed in the report.
    DoZudu3Network(KsAiDoZudu3Context& context, layers::LoadReport& report);

    // Writes one output hop of samples in [-1, 1].
    void runBlock(const DoZudu3BlockInput& input, float* samples);
    // The same block in parts: everything up to the band vocoder, then each band in order, the last one
    // writing the samples.
    void prepareBlock(const DoZudu3BlockInput& input);
    std::size_t bandCount() const { return vocoder_->bands().size(); }
    void runBand(std::size_t band, float* samples);
    // The vocoder's output stage and the block counter start again.
    void reset() { vocoder_->reset(); }

    std::uint32_t blockCounter() const { return vocoder_->blockCounter(); }
    int conditioningSize() const { return conditioning_; }
    // The last block's conditioning vector (version 4: the long one) and prenet input.
    const std::vector<float>& conditioning() const { return condition_; }
    const std::vector<float>& prenetInput() const { return prenetInput_; }
    const std::vector<float>& encoderOutput() const { return encoderOutput_; }
    const DoZudu3BandVocoder& vocoder() const { return *vocoder_; }
    // The weights a block multiplies, each counted once (the recurrent encoder's, which runs every fourth
    // block, among them).
    std::size_t weightCount() const;

private:
    struct Stack {  // a gated block and its two dense layers
        std::unique_ptr<layers::WaveNetBlock> block;
        layers::LayerTensors out1, out2;
        int skip = 0, outputs = 0;
        std::vector<float> hidden;
        // input → tanh(out2(tanh(out1(tanh(block(input)))))) into output (the last tanh when asked)
        void run(const float* input, const float* cond, float* output, bool finalTanh);
        std::size_t weightCount() const;
    };
    Stack makeStack(const layers::WaveNetBlockConfig& config, int outputs, layers::LayerWeightsContainer& weights,
                    layers::LoadReport& report);
    void runEncoder(const DoZudu3BlockInput& input);
    void applySpeaker(int speaker);

    int version_, speakers_, speakerSize_;
    bool oneHotSpeaker_;
    int lastSpeaker_ = -1;
    float timbreRange_;
    int prenetSpeaker_;
    std::vector<std::pair<float, float>> melRanges_;
    std::vector<float> rawMel_, normalisedMel_, mfcc_;
    DoZudu3FrameDelay melDelay_, rawMelDelay_, mfccDelay_, loudnessDelay_, envelopeDelay_, encodingDelay_, f0Delay_,
        pitchDelay_;
    std::unique_ptr<DoZudu3SourceFilter> sourceFilter_;  // version 2
    std::vector<float> sourceFilterMel_;
    // encoder
    Stack pronunciation_;
    std::vector<layers::GruLayer> grus_;
    layers::LayerTensors encoderOut_;
    std::vector<float> encoderOutput_;
    // speaker
    layers::LayerTensors speakerEmbedding_;
    std::vector<float> speakerVector_;
    DoZudu3PitchControl pitch_;
    // prenet and envelope
    Stack prenet_, envelope_;
    int prenetOutputs_ = 0, envelopeInputs_ = 0, envelopeOutputs_ = 0;
    std::vector<float> prenetInput_, prenetOutput_, envelopeInput_, envelopeOutput_;
    layers::CausalConvLayer f0Encoder_, timbreEncoder_;
    // conditioning and vocoder
    int conditioning_ = 0;
    std::vector<float> condition_, firstBandCondition_, f0History_, loudnessHistory_;
    std::unique_ptr<DoZudu3BandVocoder> vocoder_;
    // What the block being made hands the band vocoder.
    struct VocoderInput {
        const float* conditioning = nullptr;
        const float* firstBandConditioning = nullptr;
        float gain = 1.0f;
    } vocoderInput_;
};

}  // namespace kestrane::ai
