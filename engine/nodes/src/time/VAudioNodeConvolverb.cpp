/*
 * Convolves the input with an impulse response from a file, sends the result through a predelay
 * line with feedback and mixes it with the input. Loading keeps the decoded file in sound_; trims,
 * fades, gate and reverse work on fresh copies of it, which then go to the convolvers, so edits
 * never pile up. The gains move one step per block towards their targets. Left and right have
 * their own convolver and predelay line but share one pair of line positions. Until a response is
 * loaded, blocks pass through unchanged.
 */
#include "kestrane/nodes/time/VAudioNodeConvolverb.hpp"

#include "kestrane/core/Exceptions.hpp"
#include "kestrane/dsp/SampleSanitizer.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace kestrane::core::nodes {
namespace {

using Convolverb = VAudioNodeConvolverb;

// Impulse responses of older voices are named from the voice's own folder; the rest of the name is the
// file's name in the content folder (the other leftovers resolveVoiceFile drops).
constexpr std::string_view legacyPrefix = "../VoiceData/IR/";

// Limits the setting and also sizes the predelay lines, so the two have to stay tied together.
constexpr float maxPredelayMs = 3000.0f;

// The search restarts from the front after each removal, so a prefix formed by joining the remains
// goes as well. This has to run before resolveVoiceFile, which would strip just the first part and
// leave IR/ in the name.
std::string withoutLegacyPrefix(std::string_view text) {
    std::string name(text);
    for (std::size_t at = name.find(legacyPrefix); at != std::string::npos; at = name.find(legacyPrefix)) {
        name.erase(at, legacyPrefix.size());
    }
    return name;
}

// a, then evenly to b over n values (b last); one value gives a alone.
void ramp(float* out, float a, float b, int n) {
    // A fade of no frames writes nothing, so the envelope keeps its ones.
    if (n <= 0)
        return;
    // A single value would otherwise divide by n - 1 = 0.
    if (n == 1) {
        out[0] = a;
        return;
    }
    // From 0 to 1 over five values the step is 0.25, giving 0, 0.25, 0.5, 0.75 and 1. The last
    // value is assigned directly, so rounding cannot make it miss b.
    const float step = (b - a) / static_cast<float>(n - 1);
    for (int k = 0; k < n - 1; ++k)
        out[k] = a + step * static_cast<float>(k);
    out[n - 1] = b;
}

}  // namespace

// Entries marked appliedByNode need more than a stored value when they change: a new gain target,
// a new read position or a rebuilt response. Feedback and mix are simply read while processing.
// The order must match the constructor's indices.
constexpr Setting VAudioNodeConvolverb::settings[] = {
    numberSetting(names::inputGain, inputGainId, -18.0f, 18.0f, 0.0f, "dB").appliedByNode(),
    numberSetting(names::wetGain, wetGainId, -18.0f, 18.0f, 0.0f, "dB").appliedByNode(),
    numberSetting(names::startTrim, startTrimId, 0.0f, 100.0f, 0.0f, "%").appliedByNode(),
    numberSetting(names::endTrim, endTrimId, 0.0f, 100.0f, 0.0f, "%").appliedByNode(),
    numberSetting(names::fadeIn, fadeInId, 0.0f, 100.0f, 0.0f, "%").appliedByNode(),
    numberSetting(names::fadeOut, fadeOutId, 0.0f, 100.0f, 0.0f, "%").appliedByNode(),
    numberSetting(names::predelay, predelayId, 0.0f, maxPredelayMs, 0.0f, "ms").appliedByNode(),
    numberSetting(names::predelayFeedback, feedbackId, 0.0f, 100.0f, 0.0f, "%"),
    switchSetting(names::reverse, reverseId, false).appliedByNode(),
    switchSetting(names::gate, gateId, false).appliedByNode(),
    numberSetting(names::gateThreshold, thresholdId, -100.0f, 0.0f, -100.0f, "dB").appliedByNode(),
    numberSetting(names::mix, mixId, 0.0f, 100.0f, 50.0f, "%"),
    fileSetting(names::impulseResponse, impulseId),
};

VAudioNodeConvolverb::VAudioNodeConvolverb() : VAudioNodeConvolverb(NodeConstructorContext{}) {}

VAudioNodeConvolverb::VAudioNodeConvolverb(const NodeConstructorContext& context)
    : FAudioNode(context),
      inputGainDb_(settings[0]),
      wetGainDb_(settings[1]),
      startTrim_(settings[2]),
      endTrim_(settings[3]),
      fadeIn_(settings[4]),
      fadeOut_(settings[5]),
      predelay_(settings[6]),
      feedback_(settings[7]),
      reverse_(settings[8]),
      gate_(settings[9]),
      threshold_(settings[10]),
      mix_(settings[11]),
      path_(settings[12]),
      engine_(context.engine),
      files_(std::make_unique<NodeSoundFiles>(context.engine, context.sampleRate)),
      gainCoefficient_(std::exp(-999.99994f / context.sampleRate)) {
    registerSettings(settings, {&inputGainDb_, &wetGainDb_, &startTrim_, &endTrim_, &fadeIn_, &fadeOut_, &predelay_,
                                &feedback_, &reverse_, &gate_, &threshold_, &mix_, &path_});
    setBlockSize(context.maxBlockSize);
    // The two extra slots leave room for the older neighbour that interpolation reads at the
    // longest predelay.
    const auto lineLength = static_cast<std::size_t>(std::ceil(maxPredelayMs * 0.001f * sampleRate_)) + 2;
    predelayLeft_.assign(lineLength, 0.0f);
    predelayRight_.assign(lineLength, 0.0f);
}

VAudioNodeConvolverb::~VAudioNodeConvolverb() = default;

std::string_view VAudioNodeConvolverb::getTypeName() const { return "VAudioNodeConvolverb"; }

std::string_view VAudioNodeConvolverb::getVersion() const { return "1.0.1"; }

// The size of dryLeft_ is the slice length of both process methods, so the four buffers must stay
// equally long. A size of 0 is ignored, because inSlices would then process nothing.
void VAudioNodeConvolverb::setBlockSize(std::size_t maxFrames) {
    if (maxFrames == dryLeft_.size() || maxFrames == 0)
        return;
    for (auto* buffer : {&dryLeft_, &dryRight_, &wetLeft_, &wetRight_})
        buffer->assign(maxFrames, 0.0f);
}

float VAudioNodeConvolverb::approximateLevelDb(float value) {
    int exponent = 0;
    const float m = std::frexp(std::abs(value), &exponent);
    const float cubic = std::fma(std::fma(std::fma(7.414344f, m, -24.795992f), m, 36.255875f), m, 0.0f);
    return std::fma(6.0206003f, static_cast<float>(exponent), cubic) - 18.868347f;
}

int VAudioNodeConvolverb::setParameterEx(int id, std::string_view text, std::string_view contentFolder) {
    if (id != impulseId)
        return FAudioNode::setParameterEx(id, text, contentFolder);
    const std::string name = withoutLegacyPrefix(text);
    path_.value = std::filesystem::path(std::u8string(name.begin(), name.end())).wstring();
    std::filesystem::path folder(std::u8string(contentFolder.begin(), contentFolder.end()));
    if (folder.empty() && engine_ != nullptr)
        folder = engine_->getContentPath();
    // Cleared first, so that a load that throws leaves the node passing audio through and rebuild
    // doing nothing.
    loaded_ = false;
    loadImpulseResponse(resolveVoiceFile(folder, name));
    // Samples are interleaved, so 96000 of them in two channels are 48000 frames.
    fullLength_ = static_cast<int>(sound_.samples.size() / static_cast<std::size_t>(channelCount_));
    end_ = fullLength_;
    // A start kept from a longer response may lie beyond this one's end.
    start_ = std::min(start_, end_);
    // Room for the untrimmed response is reserved here; later trims only shorten these vectors, so
    // they need no new memory.
    const auto full = static_cast<std::size_t>(fullLength_);
    envelope_.reserve(full);
    impulseLeft_.reserve(full);
    impulseRight_.reserve(full);
    envelope_.assign(full, 1.0f);
    convolverLeft_.reserve(full);
    convolverRight_.reserve(full);
    // The old response's tail would otherwise sound on through the new one. The read position is
    // derived from the write position and so has to follow its reset.
    std::fill(predelayLeft_.begin(), predelayLeft_.end(), 0.0f);
    std::fill(predelayRight_.begin(), predelayRight_.end(), 0.0f);
    writePosition_ = 0;
    derivePredelayReadPosition();
    copyWithEnvelope();
    initialiseConvolvers();
    loaded_ = true;
    return id;
}

void VAudioNodeConvolverb::loadImpulseResponse(const std::filesystem::path& path) {
    sound_ = soundboard::AudioFileRecord();
    files_->loader().loadInto(sound_, path, true);
    // The channel count is a divisor in setParameterEx, so a record without channels must not get
    // past this point.
    if (sound_.samples.empty() || sound_.channelCount < 1) {
        sound_ = soundboard::AudioFileRecord();
        exceptions::raiseIncorrectFormat("Impulse response ", path.string(), " holds no samples", "", "");
    }
    channelCount_ = sound_.channelCount;
}

// Starts over from the untouched file each time. Envelope index 0 belongs to the first frame after
// the start trim, not to the first frame of the file.
void VAudioNodeConvolverb::copyWithEnvelope() {
    const auto length = workingLength();
    impulseLeft_.assign(length, 0.0f);
    impulseRight_.assign(length, 0.0f);
    const float* samples = sound_.samples.data();
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t frame = static_cast<std::size_t>(start_) + i;
        if (channelCount_ == 1) {
            // A mono response feeds both sides, so stereo input keeps its two channels.
            impulseLeft_[i] = impulseRight_[i] = samples[frame] * envelope_[i];
        } else if (channelCount_ == 2) {
            impulseLeft_[i] = samples[2 * frame] * envelope_[i];
            impulseRight_[i] = samples[2 * frame + 1] * envelope_[i];
        }
    }
}

void VAudioNodeConvolverb::gateAndReverse() {
    if (gate_.value) {
        for (auto* impulse : {&impulseLeft_, &impulseRight_}) {
            for (float& v : *impulse) {
                // Samples are judged one at a time, with no smoothing over neighbours: a threshold
                // of -40 dB zeroes values smaller than about 0.01.
                if (threshold_.value > approximateLevelDb(v))
                    v = 0.0f;
            }
        }
    }
    if (reverse_.value) {
        std::reverse(impulseLeft_.begin(), impulseLeft_.end());
        std::reverse(impulseRight_.begin(), impulseRight_.end());
    }
}

void VAudioNodeConvolverb::initialiseConvolvers() {
    convolverLeft_.setImpulse(impulseLeft_);
    convolverRight_.setImpulse(impulseRight_);
}

// Before a response is loaded the changed setting is just kept. Afterwards the copy comes first,
// so gate and reverse act on fresh samples and switching them off brings the original back.
void VAudioNodeConvolverb::rebuild() {
    if (!loaded_)
        return;
    copyWithEnvelope();
    gateAndReverse();
    initialiseConvolvers();
}

void VAudioNodeConvolverb::computeEnvelope() {
    const int length = end_ - start_;
    // Each fade covers at most half of the trimmed response, so the two cannot overlap. With 1000
    // frames, a fade of 50 % lasts 250 frames.
    const int fadeInFrames = static_cast<int>(std::round(static_cast<float>(length / 2) * fadeIn_.value * 0.01f));
    const int fadeOutFrames = static_cast<int>(std::round(static_cast<float>(length / 2) * fadeOut_.value * 0.01f));
    envelope_.assign(static_cast<std::size_t>(length), 1.0f);
    ramp(envelope_.data(), 0.0f, 1.0f, fadeInFrames);
    ramp(envelope_.data() + (length - fadeOutFrames), 1.0f, 0.0f, fadeOutFrames);
}

// Needed after a change of predelay or write position. With the write position at 0, 10 ms at 48
// kHz gives -480, which wraps to 480 slots before the end of the line.
void VAudioNodeConvolverb::derivePredelayReadPosition() {
    const auto lineLength = static_cast<int>(predelayLeft_.size());
    readPosition_ = static_cast<int>(static_cast<float>(writePosition_) - sampleRate_ * predelay_.value * 0.001f);
    if (readPosition_ < 0)
        readPosition_ += lineLength;
}

int VAudioNodeConvolverb::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1)
        return handled;
    // Cases that return take effect without touching the response; those that break go on to the
    // rebuild below.
    switch (id) {
        case inputGainId:
            inputGainTarget_ = decibelsToLinear(inputGainDb_.setValueClamped(value));
            stepGains();
            return id;
        case wetGainId:
            wetGainTarget_ = decibelsToLinear(wetGainDb_.setValueClamped(value));
            stepGains();
            return id;
        case startTrimId:
            // Each trim removes at most half of the full response from its side: with 1001 frames
            // and both at 100 %, the start is 500 and the end 501.
            start_ = static_cast<int>(
                std::round(static_cast<float>(fullLength_ / 2) * startTrim_.setValueClamped(value) * 0.01f));
            break;
        case endTrimId:
            end_ = fullLength_ - static_cast<int>(std::round(static_cast<float>(fullLength_ / 2) *
                                                             endTrim_.setValueClamped(value) * 0.01f));
            break;
        case fadeInId: fadeIn_.setValueClamped(value); break;
        case fadeOutId: fadeOut_.setValueClamped(value); break;
        case reverseId: reverse_.value = value != 0.0f; break;
        case gateId: gate_.value = value != 0.0f; break;
        case thresholdId: threshold_.setValueClamped(value); break;
        case predelayId:
            predelay_.setValueClamped(value);
            derivePredelayReadPosition();
            return id;
        default: return -1;
    }
    // The edits of the response: fades and trims reshape the envelope, then the convolution is rebuilt.
    if (id == startTrimId || id == endTrimId || id == fadeInId || id == fadeOutId)
        computeEnvelope();
    rebuild();
    return id;
}

// Runs once per processed block and once per gain change, so the speed of the glide depends on the
// block length. At 48 kHz the coefficient is about 0.979, and a step covers some 2 % of the
// remaining distance.
void VAudioNodeConvolverb::stepGains() {
    inputGain_ = gainCoefficient_ * inputGain_ + (1.0f - gainCoefficient_) * inputGainTarget_;
    wetGain_ = gainCoefficient_ * wetGain_ + (1.0f - gainCoefficient_) * wetGainTarget_;
}

float VAudioNodeConvolverb::predelayed(float wet, std::vector<float>& line) const {
    const float delay = predelay_.value * 0.001f * sampleRate_;
    float result = wet;
    if (delay != 0.0f) {
        const float fraction = delay - std::trunc(delay);
        // With a delay below one sample the read slot is the one about to be written and still
        // holds an old value, so the incoming sample is used instead.
        const float current =
            (readPosition_ == writePosition_ && delay < 1.0f) ? wet : line[static_cast<std::size_t>(readPosition_)];
        const std::size_t before = readPosition_ == 0 ? line.size() - 1 : static_cast<std::size_t>(readPosition_ - 1);
        // Blends two neighbouring slots for the fractional part: a fraction of 0.25 takes 0.75 of
        // the current slot and 0.25 of the one before it.
        result = static_cast<float>(static_cast<double>(current) * (1.0 - fraction) +
                                    static_cast<double>(line[before]) * fraction);
    }
    // Written after the read, so the delayed result can feed back: at 50 % the line receives the
    // new sample plus half the result. This also happens with a predelay of 0, which keeps the
    // line filled for when the delay is raised.
    line[static_cast<std::size_t>(writePosition_)] = wet + result * feedback_.value * 0.01f;
    return result;
}

// Moving both by one slot keeps their distance, and with it the delay, constant.
void VAudioNodeConvolverb::advancePositions() {
    const auto lineLength = static_cast<int>(predelayLeft_.size());
    if (++writePosition_ == lineLength)
        writePosition_ = 0;
    if (++readPosition_ == lineLength)
        readPosition_ = 0;
}

// The dry signal already carries the input gain, while the wet gain applies after the predelay and
// so stays out of the feedback. Stereo callers pass advance as false, because the other side still
// has to use the same positions.
void VAudioNodeConvolverb::mixInto(float* samples, const float* dry, const float* wet, std::size_t frames,
                                   std::vector<float>& line, bool advance) {
    const float m = mix_.value * 0.01f;
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = clampSample(dry[i] * (1.0f - m) + m * predelayed(wet[i], line) * wetGain_);
        if (advance)
            advancePositions();
    }
}

// What enters the convolution stays in it for the response's length and in the predelay's feedback for good:
// a sample that is not finite enters as silence.
float VAudioNodeConvolverb::dryInput(float sample) const {
    return dsp::sanitizedSample(sample * inputGain_, dsp::loudestSaneSample);
}

void VAudioNodeConvolverb::processMono(float* samples, std::size_t frames) noexcept {
    if (!loaded_)
        return;
    stepGains();
    inSlices(frames, dryLeft_.size(), [&](std::size_t offset, std::size_t n) {
        float* block = samples + offset;
        for (std::size_t i = 0; i < n; ++i)
            dryLeft_[i] = dryInput(block[i]);
        // The wet signal goes to its own buffer, as the dry one is still needed for the mix.
        convolverLeft_.process(dryLeft_.data(), wetLeft_.data(), n);
        mixInto(block, dryLeft_.data(), wetLeft_.data(), n, predelayLeft_, true);
    });
}

void VAudioNodeConvolverb::processStereo(float* left, float* right, std::size_t frames) noexcept {
    if (isMono()) {
        processStereoAsMono(left, right, frames);
        return;
    }
    if (!loaded_)
        return;
    // Called once before the slices, so both channels and the whole block share the same gains.
    stepGains();
    inSlices(frames, dryLeft_.size(), [&](std::size_t offset, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            dryLeft_[i] = dryInput(left[offset + i]);
            dryRight_[i] = dryInput(right[offset + i]);
        }
        convolverLeft_.process(dryLeft_.data(), wetLeft_.data(), n);
        convolverRight_.process(dryRight_.data(), wetRight_.data(), n);
        // Both lines share the positions, which advance once per frame.
        for (std::size_t i = 0; i < n; ++i) {
            mixInto(left + offset + i, dryLeft_.data() + i, wetLeft_.data() + i, 1, predelayLeft_, false);
            mixInto(right + offset + i, dryRight_.data() + i, wetRight_.data() + i, 1, predelayRight_, false);
            advancePositions();
        }
    });
}

}  // namespace kestrane::core::nodes
