/*
 * Builds the working state of the transformer and keeps its frame stores from growing while it
 * runs. The constructor reads the lowest pitch, turns it into the longest period in samples, and
 * sizes the work buffers from that. It then creates the analysis, the synthesis frame store shared
 * by the voices, and each voice with its own store and ring. The latency figure sizes the rings
 * here and holds back output in process(), which also calls the trimming after each analysed
 * frame.
 */
#include "kestrane/signal/TransformerState.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>

namespace kestrane::signal {

namespace {

constexpr float atAnyTime = 123456.0f;
constexpr std::uint8_t synthesisWindowType = 12;
constexpr std::uint8_t voiceWindowType = 10;
// Frames alive in one store at most between two trims, and those in flight around it.
constexpr int pooledFrames = TransformerState::trimThreshold + 2 * TransformerState::trimStep;

// A region holding one new frame collection; the collection's frame period, like the region's, is 0.
LuTransRT::CSMSFrameCollection* addFrameStore(RegionListSet& set, float sampleRate, std::uint8_t windowType) {
    auto* list = set.addList(-1);
    auto* region = list->addRegion(-1);
    region->frequencyLimit = sampleRate / 2.0f;
    region->factor = 2.0f;
    region->framePeriod = 256.0 / sampleRate;
    region->windowType = windowType;
    auto collection = std::make_unique<LuTransRT::CSMSFrameCollection>();
    collection->reserve(pooledFrames);
    // The raw pointer is taken before the move, after which the region owns the collection. It
    // stays valid only as long as the region list set does, so the caller's shared set must
    // outlive this object.
    auto* store = collection.get();
    region->addCollection(std::move(collection), -1);
    region->framePeriod = 0.0;
    return store;
}

}  // namespace

TransformerState::TransformerState(float sampleRate, Parameters& parameters, RegionListSet& shared, int voices,
                                   int mode)
    : parameters_(parameters),
      mode_(mode),
      sampleRate_(sampleRate),
      synthesisPool_(pooledFrames, partialReserve(sampleRate, parameters.getParameter(12, 0.0f))),
      smoother_(sampleRate / 2.0f, partialReserve(sampleRate, parameters.getParameter(12, 0.0f))) {
    parameters_.setTimeMode(timeMode::timed);
    parameters_.setParameter(134, mode == 2 ? 1.0f : 0.0f, atAnyTime);
    const float lowest = parameters_.getParameter(12, 0.0f);
    // The floor of 1 keeps the division below finite and limits the longest period to one second.
    // A lowest pitch of 55 at 44100 Hz gives a period of 802 samples.
    lowestPitch_ = lowest > 1.0f ? lowest : 1.0f;
    periodLimit_ = static_cast<int>(std::floor(sampleRate / lowestPitch_ + 0.5f));
    // latencySeconds() counts the same three frames outside mode 2, so the two places must change
    // together.
    lookaheadFrames_ = mode == 2 ? 0 : 3;

    analysis_ = std::make_unique<SmsRegionAnalysis>(static_cast<int>(sampleRate), &parameters_, pooledFrames,
                                                    envelopePointReserve());
    // process() hands the analysis at most one bounded-input buffer at a time: the pitch tracker's
    // decimation room for it is made here, not by the first block.
    if (analysis_->tracker() != nullptr)
        analysis_->tracker()->reserveBlock(static_cast<int>(boundedInput_.size()));
    auto* inputRegion = ownLists_.addList(-1)->addRegion(-1);
    inputRegion->frequencyLimit = sampleRate / 2.0f;
    // The ratio in parameter 100 counts only while parameter 42 is 4; otherwise the factor is 2.
    inputRegion->factor = parameters_.getParameter(42, 0.0f) == 4.0f ? parameters_.getParameter(100, 0.0f) : 2.0f;
    inputRegion->framePeriod = analysis_->hopSeconds();
    // Passing through int8 turns -1 into 255, where casting a negative float directly to an
    // unsigned type would be undefined.
    inputRegion->windowType = static_cast<std::uint8_t>(static_cast<std::int8_t>(parameters_.getParameter(102, 0.0f)));
    inputRegion->addCollection(analysis_->openCollection(), -1);

    // The fold length is odd and longer than four odd-rounded periods. A period of 802 becomes
    // 803, four of them are 3212, the power of two below is 2048, and the result is 4097.
    const int oddLimit = periodLimit_ % 2 == 1 ? periodLimit_ : periodLimit_ + 1;
    foldLength_ = static_cast<int>(std::bit_floor(4u * static_cast<unsigned>(oddLimit))) * 2 + 1;
    fold_.assign(foldLength_, 0.0f);
    segment_.assign(2 * static_cast<std::size_t>(foldLength_), 0.0f);
    wrapScratch_.assign(2 * static_cast<std::size_t>(foldLength_), 0.0f);
    transform_.assign(foldLength_, 0.0f);

    // Smoothing works on at most 1000 harmonics (transforms of 2048); grains span up to 2.5 periods.
    envelope_.assign(2 * 2048, 0.0f);
    // A period of 802 needs 2006 samples, which rounds up to 2048 plus one. The cap is 2 to the
    // 17th plus one.
    grain_.assign(std::min(std::bit_ceil(static_cast<unsigned>(2.5f * periodLimit_ + 1.0f)) + 1u, 131073u), 0.0f);
    // The fixed seed gives each instance the same noise table, so output does not vary between
    // runs on its account. Values run from 0 to 1 inclusive.
    std::minstd_rand noise(0x5eed);
    noise_.resize(3000);
    for (float& value : noise_)
        value = static_cast<float>(noise() % 32768) / 32767.0f;

    prepareSharedTables();
    synthesisFrames_ = addFrameStore(shared, sampleRate, synthesisWindowType);
    // Can be computed only now: it reads the analysis, its tracker and periodLimit_, all set up
    // above.
    const float latency = latencySeconds();
    for (int v = 0; v < std::clamp(voices, 0, mostVoices); ++v) {
        auto voice = std::make_unique<Voice>(partialReserve(sampleRate, lowestPitch_));
        voice->track.outputFrames = addFrameStore(voiceLists_, sampleRate, voiceWindowType);
        voice->ring = std::make_unique<VoiceOutputRing>(latency, sampleRate, voice->controls.outputDelaySeconds);
        voice->previousEnvelope.assign(2048, 0.0f);
        voice->previousEnvelope[0] = -123456.0f;
        voices_.push_back(std::move(voice));
    }
}

// Adds the time the analysis needs to a number of longest periods for synthesis: one in mode 2,
// ten in mode 1, thirteen otherwise. With a period of 802 samples at 44100 Hz those come to about
// 18, 182 and 236 ms.
float TransformerState::latencySeconds() const {
    const auto* tracker = analysis_->tracker();
    const double hop = analysis_->hopSeconds();
    const int extraFrames = mode_ != 2 ? 3 : 0;
    // The tracker's half frame is counted in decimated samples, so it is multiplied back to the
    // full rate before the division by sampleRate_.
    const int reach = tracker->decimationFactor() * tracker->halfFrameLength() + tracker->decimatorDelay() + 2;
    float analysisPart =
        static_cast<float>(hop * (tracker->frameIndex() + extraFrames) + reach / static_cast<double>(sampleRate_));
    analysisPart = std::max(analysisPart, static_cast<float>(hop));
    const auto period = static_cast<float>(periodLimit_);
    if (mode_ == 2)
        return analysisPart + period / sampleRate_;
    const float common = analysisPart + (period + 2.0f * period + 5.0f * period) / sampleRate_;
    return common + (mode_ == 1 ? 2.0f : 5.0f) * period / sampleRate_;
}

// Frame indices count from the front of a store, so dropping trimStep old frames must go with
// lowering each index into that store by the same amount. Changing one without the other would
// point the readers at the wrong frames.
void TransformerState::trimFrameStores() {
    Collection& input = analysisFrames();
    Collection& store = synthesisFrames();
    if (input.count() < trimStep || store.count() < trimStep)
        return;
    if (progress.harmonicInput > 30 && progress.schedulingInput > 30 && input.count() >= trimThreshold) {
        analysis_->dropOldestFrames(trimStep);
        progress.harmonicInput -= trimStep;
        progress.schedulingInput -= trimStep;
    }
    // The voices share the synthesis store, so one voice still reading near its front stops the
    // trim for all. That includes a voice just resumed with lastUsed at -1; silent voices do not
    // count.
    const bool heldBack = std::any_of(voices_.begin(), voices_.end(), [](const auto& voice) {
        const VoiceTrack& t = voice->track;
        return t.currentSource >= 0 && (t.currentSource < 30 || t.lastUsed < 30);
    });
    if (progress.harmonicOutput >= 30 && store.count() >= trimThreshold && !heldBack) {
        store.dropOldest(trimStep, &synthesisPool_);
        progress.harmonicOutput -= trimStep;
        for (auto& voice : voices_) {
            // A silent voice has to keep exactly -1, because process() tests for that value to
            // decide whether to resume it.
            if (voice->track.currentSource < 0)
                continue;
            voice->track.currentSource -= trimStep;
            voice->track.lastUsed -= trimStep;
        }
    }
    for (auto& voice : voices_) {
        Collection& output = *voice->track.outputFrames;
        // Each voice's output store is trimmed on its own. A silent voice is passed over, since
        // its nextFrame is -1.
        if (output.count() >= trimThreshold && voice->ring->nextFrame > 30) {
            output.dropOldest(trimStep, &voice->pool);
            voice->ring->nextFrame -= trimStep;
        }
    }
}

}  // namespace kestrane::signal
