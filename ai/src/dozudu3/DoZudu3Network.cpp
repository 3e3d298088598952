/*
 * Turns one block of voice features into output samples with a chain of networks whose shape
 * depends on the model version, 0 to 4. prepareBlock bounds and normalises the input, runs the
 * encoder, pitch control, prenet and, except in version 4, an envelope net, and leaves a
 * conditioning vector. runBand then feeds that vector to the vocoder band by band, and the last
 * band produces the samples. Delay lines, recurrent states and histories carry over between
 * blocks, so blocks must arrive in order, one prepareBlock for each. The constructor fixes the
 * buffer sizes, and prepareBlock relies on the same layouts when it fills them.
 */
#include "kestrane/ai/dozudu3/DoZudu3Network.hpp"

#include "kestrane/neural/Activations.hpp"
#include "kestrane/neural/DenseLayers.hpp"
#include "kestrane/signal/MelFilterbanks.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace kestrane::ai {
namespace {

using layers::LoadRequest;

constexpr int pronunciationOutputs = 48;
constexpr int recurrentUnits = 140;
constexpr int recurrentOutputs = 256;
constexpr int speakerEmbedding = 24;
constexpr int encoderTaps = 9;
constexpr int largestNetChannels = 1024;

[[noreturn]] void refuseNetwork(const std::string& text) { throw std::invalid_argument("DoZudu3Network => " + text); }

// Both bounds are allowed. The value is returned so that a setting can be checked while it is
// assigned, before it sizes a buffer or layer.
int withinNetLimit(const char* what, int value, int low, int high) {
    if (value < low || value > high) {
        refuseNetwork(std::string(what) + " " + std::to_string(value) + " is outside " + std::to_string(low) + " to " +
                      std::to_string(high));
    }
    return value;
}

void runDense(const layers::LayerTensors& layer, const float* input, float* output, int inputs, int outputs) {
    layers::nnDenseOneHot(input, output, layer.weights.data(), layer.biasOrNull(), inputs, outputs, false, 0);
}

void loadDenseLayer(layers::LayerWeightsContainer& weights, const char* name, int inputs, int outputs,
                    layers::LayerTensors& out, layers::LoadReport& report) {
    layers::loadLayer(weights, name, LoadRequest::vectors(inputs, outputs), out, report);
}

layers::WaveNetBlockConfig gatedBlockConfig(const char* name, int inputs, int cond, int speakers, int filter, int cycle,
                                            int layerCount, int residual, int skip) {
    layers::WaveNetBlockConfig c;
    c.inChannels = inputs;
    c.condChannels = cond;
    c.speakerChannels = speakers;
    c.initialKernelSize = 1;
    c.kernelSize = filter;
    c.dilationCycle = cycle;
    c.numLayers = layerCount;
    c.residualChannels = residual;
    c.skipChannels = skip;
    c.name = name;
    return c;
}

// A mel level the analysers can give, whatever reached them.
float boundedMelLevel(float db) { return std::isfinite(db) ? std::clamp(db, -200.0f, 200.0f) : -140.0f; }

}  // namespace

// The skip sum passes through tanh, a dense layer, tanh and a second dense layer. hidden holds two
// halves of skip values, so the first dense layer reads one half and writes the other without
// overwriting its own input.
void DoZudu3Network::Stack::run(const float* input, const float* cond, float* output, bool finalTanh) {
    layers::runWaveNetBlock(input, cond, nullptr, *block);
    std::copy_n(block->skipSum.begin(), skip, hidden.begin());
    layers::nnTanhInPlace(hidden.data(), skip);
    runDense(out1, hidden.data(), hidden.data() + skip, skip, skip);
    layers::nnTanhInPlace(hidden.data() + skip, skip);
    runDense(out2, hidden.data() + skip, output, skip, outputs);
    if (finalTanh) {
        layers::nnTanhInPlace(output, outputs);
    }
}

std::size_t DoZudu3Network::Stack::weightCount() const {
    // A stack that this version did not build has no block and counts as 0, which lets the network
    // add up all its stacks without asking for the version.
    return block ? layers::waveNetWeightCount(*block) + out1.weights.size() + out2.weights.size() : 0;
}

// The two output layers are found in the weights by the block's name plus "_out1" and "_out2", so
// renaming a block also changes which stored layers are loaded.
DoZudu3Network::Stack DoZudu3Network::makeStack(const layers::WaveNetBlockConfig& config, int outputs,
                                                layers::LayerWeightsContainer& weights, layers::LoadReport& report) {
    Stack stack;
    stack.block = layers::createSpeakerWaveNetBlock(config, weights, report);
    stack.skip = config.skipChannels;
    stack.outputs = outputs;
    stack.hidden.assign(2 * static_cast<std::size_t>(config.skipChannels), 0.0f);
    loadDenseLayer(weights, (config.name + "_out1").c_str(), stack.skip, stack.skip, stack.out1, report);
    loadDenseLayer(weights, (config.name + "_out2").c_str(), stack.skip, outputs, stack.out2, report);
    return stack;
}

DoZudu3Network::DoZudu3Network(KsAiDoZudu3Context& context, layers::LoadReport& report)
    : version_(context.version()),
      speakers_(context.speakers()),
      oneHotSpeaker_(version_ == 2 || version_ == 4),
      timbreRange_(context.config.net.timbreScaleRangeInSemitones),
      prenetSpeaker_(context.config.net.prenetSpeakerConditioning >= 0 ? context.config.net.prenetSpeakerConditioning
                                                                       : 1),
      rawMel_(melBands, 0.0f),
      normalisedMel_(melBands, 0.0f),
      mfcc_(mfccValues, 0.0f),
      pitch_(version_, speakers_, context.config.f0.speakerF0Means, context.config.f0.speakerLoudnessMeans) {
    const DoZudu3NetworkParams& net = context.config.net;
    // The speaker vector is empty without speakers, as long as the speaker count in versions 2 and
    // 4, and 24 values in the others. With 10 speakers, version 4 gives 10 and version 3 gives 24.
    speakerSize_ = speakers_ == 0 ? 0 : oneHotSpeaker_ ? speakers_ : speakerEmbedding;
    if (speakers_ > 0 && !oneHotSpeaker_) {
        loadDenseLayer(context.weights, "SPK_EMB", speakers_, speakerEmbedding, speakerEmbedding_, report);
    }
    speakerVector_.assign(speakerSize_, 0.0f);

    // The mel frame is normalised with the stored level ranges of the input rate, band by band.
    const auto ranges = signal::melBandRanges(context.modelSampleRate());
    // prepareBlock indexes the ranges by mel band without a test, so a rate with too few stored
    // ranges has to be refused here.
    if (ranges.size() < static_cast<std::size_t>(melBands)) {
        refuseNetwork("no stored level ranges for " + std::to_string(melBands) + " bands at " +
                      std::to_string(context.modelSampleRate()) + " Hz");
    }
    melRanges_.assign(ranges.begin(), ranges.begin() + melBands);
    // The normalised and the raw mel frame get equal delays, so the encoder and the loudness
    // estimate see the same moment.
    if (version_ != 4) {
        const int frames = version_ == 2 ? 5 : 4;
        melDelay_ = DoZudu3FrameDelay(melBands, frames);
        rawMelDelay_ = DoZudu3FrameDelay(melBands, frames);
    }
    if (version_ == 2) {
        // In version 2 the F0 waits 1 block here and 4 more in pitchDelay_ before it reaches the
        // prenet, 5 in total, which matches the 5-block mel delay.
        f0Delay_ = DoZudu3FrameDelay(1, 1);
        pitchDelay_ = DoZudu3FrameDelay(2, 4);
        sourceFilter_ = std::make_unique<DoZudu3SourceFilter>(context.modelOutputRate(), context.sizes.outputHop);
        sourceFilterMel_.assign(DoZudu3SourceFilter::bands, 0.0f);
    }
    if (version_ == 3) {
        mfccDelay_ = DoZudu3FrameDelay(mfccValues, 4);
    }
    if (version_ == 4) {
        // Six blocks of delay mean that blocks 0 to 6 all see the first loudness, and mapZScore
        // replaces the loudness with -1 for just those seven blocks.
        loudnessDelay_ = DoZudu3FrameDelay(1, 6);
    }

    // The phonetic encoder.
    if (version_ == 3 || version_ == 4) {
        layers::NetworkRandomGenerator unused;
        // The first recurrent layer takes the cepstral values, and the later ones take the 140
        // states of the layer before. runEncoder chooses its branch by whether this list is empty.
        for (int g = 1; g <= 5; ++g) {
            layers::GruLayerConfig config;
            config.nIn = g == 1 ? mfccValues : recurrentUnits;
            config.units = recurrentUnits;
            config.name = "enc_gru_" + std::to_string(g);
            grus_.push_back(layers::createGruLayer(config, context.encoderWeights, unused, report));
        }
        loadDenseLayer(context.encoderWeights, "enc_out", recurrentUnits, recurrentOutputs, encoderOut_, report);
        encoderOutput_.assign(recurrentOutputs, 0.0f);
    } else {
        pronunciation_ = makeStack(gatedBlockConfig("pron_enc", melBands, 0, 0, 3, 1, 9, 80, 96), pronunciationOutputs,
                                   context.weights, report);
        encoderOutput_.assign(pronunciationOutputs, 0.0f);
    }

    // The prenet.
    int filter = 3, layerCount = 10, cycle = version_ == 0 ? 4 : 3, residual = version_ == 0 ? 70 : 80,
        skip = version_ == 0 ? 90 : 100;
    // Versions 1 and 3 keep the starting values of 80 residual and 100 skip channels; version 0
    // has 70 and 90.
    if (version_ == 4) {
        residual = skip = 100;
    } else if (version_ == 2) {
        residual = 64;
        skip = 200;
    }
    // A layer count above 0 also brings in the configured filter length, in any version. The cycle
    // and channel settings count in version 4 alone: a version 3 file that asks for 128 residual
    // channels still gets 80.
    if (net.prenetDilatedLayers > 0) {
        layerCount = net.prenetDilatedLayers;
        filter = net.prenetDilatedFilterLength;
        if (version_ == 4) {
            cycle = net.prenetLayersPerBlock;
            residual = withinNetLimit("PrenetResCh", net.prenetResidualChannels, 1, largestNetChannels);
            skip = withinNetLimit("PrenetSkipCh", net.prenetSkipChannels, 1, largestNetChannels);
        }
    }
    // In version 2 the source filter reads the prenet output directly, so its size comes from that
    // class. Version 4 takes the configured count, or 100 when that is below 1.
    prenetOutputs_ = version_ == 4   ? (net.prenetOutputChannels < 1 ? 100 : net.prenetOutputChannels)
                     : version_ == 2 ? DoZudu3SourceFilter::bands + DoZudu3SourceFilter::aperiodicityValues
                                     : 80;
    withinNetLimit("PrenetOutCh", prenetOutputs_, 1, largestNetChannels);
    // The encoder output comes first: 256 values from version 3 on, 48 before. Version 2 adds 4
    // values, which makes 52. Versions 0 and 1 add 2, which nothing writes later, so they stay at
    // the zero assigned below.
    const int prenetInputs = version_ >= 3 ? recurrentOutputs : pronunciationOutputs + (version_ == 2 ? 4 : 2);
    // applySpeaker repeats this condition before it selects a speaker in the prenet, so the two
    // must change together.
    const int prenetSpeakers = version_ == 2 || (version_ == 4 && prenetSpeaker_ == 1) ? speakers_ : 0;
    prenet_ = makeStack(
        gatedBlockConfig("prenet", prenetInputs, 0, prenetSpeakers, filter, cycle, layerCount, residual, skip),
        prenetOutputs_, context.weights, report);
    prenetInput_.assign(prenetInputs, 0.0f);
    prenetOutput_.assign(prenetOutputs_, 0.0f);

    // The envelope net; version 2's, and its bands, are the shared vocoder's.
    layers::LayerWeightsContainer& vocoderWeights = version_ == 2 ? context.vocoderWeights : context.weights;
    if (version_ == 2) {
        envelopeOutputs_ = 50;
        envelope_ = makeStack(gatedBlockConfig("VOCprenet", DoZudu3SourceFilter::bands, 0, 0, 3, 2, 3, 64, 64),
                              envelopeOutputs_, vocoderWeights, report);
        envelopeOutput_.assign(envelopeOutputs_, 0.0f);
    } else if (version_ != 4) {
        envelopeOutputs_ = version_ == 0 ? 5 : 2;
        // The 21 are pitch, loudness and timbre plus two encodings of 9 values. With 80 prenet
        // outputs and a 24-value embedding that makes 125 inputs.
        envelopeInputs_ = prenetOutputs_ + speakerSize_ + 21;
        // One delayed frame covers the speaker vector, pitch, loudness and timbre, which lie side
        // by side in the envelope input, so a single push can delay them together.
        envelopeDelay_ = DoZudu3FrameDelay(speakerSize_ + 3, version_ == 0 ? 15 : 4);
        if (version_ == 0) {
            encodingDelay_ = DoZudu3FrameDelay(2 * encoderTaps, 10);
        }
        timbreEncoder_ =
            layers::createCausalConvLayer(context.weights, "TIMBRE_CTRL_ENC", 1, encoderTaps, encoderTaps, report);
        f0Encoder_ = layers::createCausalConvLayer(context.weights, "F0ENC", 1, encoderTaps, encoderTaps, report);
        const bool first = version_ == 0;
        envelope_ = makeStack(gatedBlockConfig("env", envelopeInputs_, speakerSize_, 0, 3, first ? 3 : 4, first ? 9 : 7,
                                               first ? 60 : 50, first ? 60 : 30),
                              envelopeOutputs_, context.weights, report);
        envelopeInput_.assign(envelopeInputs_, 0.0f);
        envelopeOutput_.assign(envelopeOutputs_, 0.0f);
    }

    // The conditioning and the vocoder.
    int firstBand = 0;
    if (version_ == 4) {
        // Here the 21 are two histories of 9, a zero and two timbre values. The first band gets
        // exactly these after the prenet output, and the other bands get one more zero: 121 and
        // 122 values for 100 prenet outputs.
        conditioning_ = prenetOutputs_ + 21;
        firstBand = conditioning_;
        firstBandCondition_.assign(conditioning_, 0.0f);
        ++conditioning_;
    } else {
        conditioning_ =
            version_ == 2 ? DoZudu3SourceFilter::bands + 1 + envelopeOutputs_ : envelopeInputs_ + envelopeOutputs_;
        firstBand = conditioning_;
    }
    condition_.assign(conditioning_, 0.0f);
    f0History_.assign(encoderTaps, 0.0f);
    loudnessHistory_.assign(encoderTaps, 0.0f);
    // Built last because it needs the finished conditioning sizes for its first band and for the
    // remaining bands.
    vocoder_ =
        std::make_unique<DoZudu3BandVocoder>(doZudu3BandLayout(version_, net, context.sizes.outputHop),
                                             context.sizes.outputHop, conditioning_, firstBand, vocoderWeights, report);
}

std::size_t DoZudu3Network::weightCount() const {
    std::size_t count = pronunciation_.weightCount() + prenet_.weightCount() + envelope_.weightCount() +
                        encoderOut_.weights.size() + f0Encoder_.weights.size() + timbreEncoder_.weights.size() +
                        vocoder_->weightCount();
    for (const layers::GruLayer& gru : grus_)
        count += gru.input.weights.size() + gru.cond.weights.size() + gru.recurrent.weights.size();
    return count;
}

void DoZudu3Network::applySpeaker(int speaker) {
    if (oneHotSpeaker_) {
        // The prenet is told about a speaker when the index changes, and only if it was built with
        // speaker channels.
        if (speaker != lastSpeaker_ && (version_ == 2 || prenetSpeaker_ == 1)) {
            layers::selectWaveNetSpeaker(speaker, *prenet_.block);
        }
        lastSpeaker_ = speaker;
        return;
    }
    if (speakers_ > 0 && speaker != lastSpeaker_) {
        // The embedding of a one-hot vector is its row of the weights.
        const auto row = speakerEmbedding_.weights.begin() + static_cast<std::ptrdiff_t>(speaker);
        // The weights hold all speakers for output 0, then all for output 1, and so on. With 3
        // speakers, speaker 1 reads entries 1, 4, 7 and onwards, and the bias is added as a dense
        // layer would add it.
        for (int k = 0; k < speakerEmbedding; ++k) {
            speakerVector_[k] = row[static_cast<std::ptrdiff_t>(k) * speakers_] + speakerEmbedding_.bias[k];
        }
        lastSpeaker_ = speaker;
    }
}

// The convolutional encoder runs on every block and ends in a softmax, so its 48 outputs are
// positive and sum to about 1. The recurrent one works on every fourth block.
void DoZudu3Network::runEncoder(const DoZudu3BlockInput& input) {
    if (grus_.empty()) {
        pronunciation_.run(normalisedMel_.data(), nullptr, encoderOutput_.data(), false);
        layers::nnSoftmaxInPlace(encoderOutput_.data(), pronunciationOutputs);
        return;
    }
    // On the three blocks between, encoderOutput_ keeps its values and the prenet sees them again.
    if (blockCounter() % 4 != 0) {
        return;
    }
    const float* layerInput = input.mfcc;
    for (layers::GruLayer& gru : grus_) {
        layers::runGruLayer(layerInput, nullptr, gru);
        // A layer's state is also its output. After the loop the pointer stands at the last
        // layer's state, which the dense layer reads.
        layerInput = gru.state.data();
    }
    runDense(encoderOut_, layerInput, encoderOutput_.data(), recurrentUnits, recurrentOutputs);
    if (version_ == 4) {
        float sum = 0.0f;
        for (const float value : encoderOutput_) {
            sum += std::fabs(value);
        }
        // Scales the outputs so that their magnitudes sum to 10: a sum of 40 gives a factor of
        // 0.25. An all-zero output is left alone, which avoids a division by zero.
        if (sum > 0.0f) {
            for (float& value : encoderOutput_) {
                value *= 10.0f / sum;
            }
        }
    }
}

void DoZudu3Network::runBlock(const DoZudu3BlockInput& input, float* samples) {
    prepareBlock(input);
    for (std::size_t band = 0; band < bandCount(); ++band) {
        runBand(band, samples);
    }
}

// Needs a prepareBlock first, because vocoderInput_ points into buffers that it fills. Run the
// bands in ascending order: the last index triggers finish, which takes the gain and the output
// buffer.
void DoZudu3Network::runBand(std::size_t band, float* samples) {
    vocoder_->runBand(band, vocoderInput_.conditioning, vocoderInput_.firstBandConditioning);
    if (band + 1 == bandCount()) {
        vocoder_->finish(vocoderInput_.gain, samples);
    }
}

void DoZudu3Network::prepareBlock(const DoZudu3BlockInput& input) {
    for (int i = 0; i < melBands; ++i) {
        rawMel_[i] = boundedMelLevel(input.mel[i]);
        const auto [low, high] = melRanges_[i];
        // Maps the band's stored low to -1 and its high to 1 without clamping. With a range of
        // -100 to 0, a level of -25 becomes 0.5.
        normalisedMel_[i] = (rawMel_[i] - low) / (high - low) * 2.0f - 1.0f;
    }
    // The inner maximum keeps the upper bound from falling below 0 when there are no speakers, as
    // std::clamp requires. Index 0 then still finds a mean, because the pitch control demands at
    // least one in the versions that use them.
    const int speaker = std::clamp(input.speaker, 0, std::max(speakers_ - 1, 0));
    applySpeaker(speaker);
    if (version_ != 4) {
        // push replaces the frame in place, so everything below works on the delayed mel.
        melDelay_.push(normalisedMel_.data());
        rawMelDelay_.push(rawMel_.data());
    }
    // A copy, so that its cepstral pointer can be turned to the bounded and, in version 3, delayed
    // values while the caller's input stays as it is.
    DoZudu3BlockInput bounded = input;
    if (version_ == 3 || version_ == 4) {
        for (int i = 0; i < mfccValues; ++i) {
            // The recurrent layers keep state between blocks, so a single non-finite value could
            // stay in them; it becomes 0 here.
            mfcc_[i] = std::isfinite(input.mfcc[i]) ? std::clamp(input.mfcc[i], -1.0e4f, 1.0e4f) : 0.0f;
        }
        if (version_ == 3) {
            mfccDelay_.push(mfcc_.data());
        }
        bounded.mfcc = mfcc_.data();
    }
    float loudness = input.loudness;
    if (version_ == 4) {
        loudnessDelay_.push(&loudness);
    }
    // Version 2's pulses glide to the input F0 shifted by the transposition, before its one-frame delay.
    const float shiftedInput = input.f0 + input.switches.transposition;
    float f0 = input.f0;
    if (version_ == 2) {
        f0Delay_.push(&f0);
    }
    runEncoder(bounded);
    const std::uint32_t block = blockCounter();
    const DoZudu3PitchResult pitch = pitch_.step(rawMel_.data(), f0, loudness, speaker, input.switches, block);

    std::copy(encoderOutput_.begin(), encoderOutput_.end(), prenetInput_.begin());
    if (version_ == 2) {
        sourceFilter_->excite(pitch.f0, shiftedInput);
        float* tail = prenetInput_.data() + pronunciationOutputs;
        tail[0] = tail[1] = 0.0f;
        tail[2] = pitch.f0;
        tail[3] = pitch.loudness;
        // Delays pitch and loudness for the prenet after excite has already taken the F0 without
        // this extra delay.
        pitchDelay_.push(tail + 2);
        prenet_.run(prenetInput_.data(), nullptr, prenetOutput_.data(), false);
        sourceFilter_->shape(prenetOutput_.data(), sourceFilterMel_.data());
        envelope_.run(sourceFilterMel_.data(), nullptr, envelopeOutput_.data(), true);
        // The layout is the source filter's bands, one zero and then the envelope outputs, which
        // adds up to conditioning_ for version 2.
        auto at = std::copy(sourceFilterMel_.begin(), sourceFilterMel_.end(), condition_.begin());
        *at++ = 0.0f;
        std::copy(envelopeOutput_.begin(), envelopeOutput_.end(), at);
        vocoderInput_ = {condition_.data(), condition_.data(), pitch_.outputGain(speaker)};
        return;
    }
    prenet_.run(prenetInput_.data(), nullptr, prenetOutput_.data(), true);

    const float timbre = std::isfinite(input.timbreScaling) ? std::clamp(input.timbreScaling, -1.0f, 1.0f) : 0.0f;
    if (version_ == 4) {
        // The first block fills both histories with its own values, so the net does not see a jump
        // from zero. Later blocks shift them left and put the newest value last.
        if (block == 0) {
            std::fill(f0History_.begin(), f0History_.end(), pitch.f0);
            std::fill(loudnessHistory_.begin(), loudnessHistory_.end(), pitch.loudness);
        } else {
            std::rotate(f0History_.begin(), f0History_.begin() + 1, f0History_.end());
            std::rotate(loudnessHistory_.begin(), loudnessHistory_.begin() + 1, loudnessHistory_.end());
            f0History_.back() = pitch.f0;
            loudnessHistory_.back() = pitch.loudness;
        }
        // The flag is 1 when the timbre shift changes the frequency ratio by more than 0.005. With
        // a range of 12 semitones, 0.5 gives a ratio of 1.414 and sets it; 0.007 gives about
        // 1.0049 and does not, and the product below then drops the tiny shift too.
        const float flag = std::fabs(std::exp2(timbre * timbreRange_ / 12.0f) - 1.0f) > 0.005f ? 1.0f : 0.0f;
        auto at = std::copy(prenetOutput_.begin(), prenetOutput_.end(), condition_.begin());
        at = std::copy(f0History_.begin(), f0History_.end(), at);
        at = std::copy(loudnessHistory_.begin(), loudnessHistory_.end(), at);
        *at++ = 0.0f;
        std::copy(condition_.begin(), at, firstBandCondition_.begin());
        const std::size_t tail = static_cast<std::size_t>(at - condition_.begin());
        firstBandCondition_[tail] = timbre * flag;
        firstBandCondition_[tail + 1] = flag;
        // The other bands expect one more zero before the timbre pair, which moves the pair up by
        // one place compared with the first band.
        condition_[tail] = 0.0f;
        condition_[tail + 1] = timbre * flag;
        condition_[tail + 2] = flag;
        vocoderInput_ = {condition_.data(), firstBandCondition_.data(), pitch_.outputGain(speaker)};
        return;
    }

    auto at = std::copy(prenetOutput_.begin(), prenetOutput_.end(), envelopeInput_.begin());
    // Marks the start of the slice that envelopeDelay_ replaces further down. The next four writes
    // must fill it completely and in this order before the push.
    float* delayed = &*at;
    at = std::copy(speakerVector_.begin(), speakerVector_.end(), at);
    *at++ = pitch.f0;
    *at++ = pitch.loudness;
    *at++ = timbre;
    float* encodings = &*at;
    runCausalConvLayer(&pitch.f0, encodings, f0Encoder_);
    layers::nnTanhInPlace(encodings, encoderTaps);
    // Despite its name, this encoder is fed the loudness and not the timbre value.
    runCausalConvLayer(&pitch.loudness, encodings + encoderTaps, timbreEncoder_);
    layers::nnTanhInPlace(encodings + encoderTaps, encoderTaps);
    envelopeDelay_.push(delayed);
    // Version 0 is the one version that also delays the encodings, by 10 blocks against 15 for the
    // slice before them.
    if (version_ == 0) {
        encodingDelay_.push(encodings);
    }
    // The conditioning pointer is the delayed slice, which begins with the speaker vector. Without
    // speakers the net was built with no conditioning channels and gets null.
    envelope_.run(envelopeInput_.data(), speakerSize_ > 0 ? delayed : nullptr, envelopeOutput_.data(), true);
    at = std::copy(envelopeInput_.begin(), envelopeInput_.end(), condition_.begin());
    std::copy(envelopeOutput_.begin(), envelopeOutput_.end(), at);
    vocoderInput_ = {condition_.data(), condition_.data(), pitch_.outputGain(speaker)};
}

}  // namespace kestrane::ai
