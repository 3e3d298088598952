// The transformer's processing loop: every analysis frame that becomes ready runs the whole chain, then the
// voices' output rings are mixed into the two output channels.
#include "kestrane/signal/PitchUnits.hpp"
#include "kestrane/signal/TransformerState.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrane::signal {

namespace {

// In decibels. A voice below this level is not rendered at all; one at exactly -100 still is.
constexpr float silentBelowDb = -100.0f;
constexpr float inputBound = 16.0f * 32768.0f;

}  // namespace

// Takes count input samples and overwrites count samples in each output channel. A null input adds
// nothing to the analysis, but frames already ready are still processed and the rings are still
// mixed.
void TransformerState::process(const float* input, float* left, float* right, int count, bool oneBlock) {
    auto& analysis = *analysis_;
    // Outside input is bounded before it reaches the analysis: non-finite samples become silence and huge
    // ones are held at a level far above full scale, so a bad block leaves the ring within a second.
    for (int done = 0; input != nullptr && done < count;) {
        const int part = std::min(count - done, static_cast<int>(boundedInput_.size()));
        for (int i = 0; i < part; ++i) {
            const float x = input[done + i];
            boundedInput_[i] = std::isfinite(x) ? std::clamp(x, -inputBound, inputBound) : 0.0f;
        }
        analysis.pushSamples(boundedInput_.data(), part);
        done += part;
    }
    // Frame pitches are compared in cents relative to 440 Hz, so a limit of 220 Hz becomes -1200.
    // The constructor keeps lowestPitch_ at 1 or more, which keeps it out of the logarithm's zero
    // and negative range.
    const auto lowestCents = static_cast<float>(1200.0 * std::log2(lowPitchMarginForAnalysis * lowestPitch_ / 440.0));
    while (analysis.analyse() != 1) {
        if (analysis.currentFrame() == nullptr)
            continue;
        // The frame is taken out, corrected and put back before the synthesis stages run, so they
        // see a pitch below the limit as no pitch.
        auto frame = analysis.takeCurrentFrame();
        if (frame->pitch != noPitch && frame->pitch < lowestCents)
            frame->pitch = noPitch;
        analysis.storeFrame(std::move(frame));
        prepareSynthesisFrames();
        analyseSynthesisFrames();
        // Voice 0 has its turn first, so a later voice that resumes copies the lead's position
        // after the lead has handled this frame.
        for (int v = 0; v < voiceCount(); ++v) {
            Voice& voice = *voices_[v];
            // A silent voice gives its frames back to its pool and is marked with -1, which
            // resumeVoice and trimFrameStores both rely on.
            if (voice.controls.levelDb < silentBelowDb) {
                voice.track.currentSource = -1;
                voice.ring->nextFrame = -1;
                voice.track.outputFrames->dropOldest(voice.track.outputFrames->count(), &voice.pool);
                continue;
            }
            if (voice.track.currentSource == -1)
                resumeVoice(voice);
            transformVoice(v);
            renderVoice(v);
        }
        trimFrameStores();
    }

    std::fill_n(left, count, 0.0f);
    std::fill_n(right, count, 0.0f);
    // Until the analysis has received as much input as the latency, the outputs stay silent,
    // although the input above has already been consumed.
    if (latencySeconds() > analysis.inputTime())
        return;
    for (auto& voice : voices_) {
        const float pan = voice->controls.pan;
        // Constant-power panning: pan 0 is fully left, 1 fully right, and 0.5 gives both sides
        // about 0.707.
        const auto leftGain = static_cast<float>(std::cos(pan * std::numbers::pi / 2.0));
        const auto rightGain = static_cast<float>(std::sin(pan * std::numbers::pi / 2.0));
        VoiceOutputRing& ring = *voice->ring;
        const int capacity = ring.capacity();
        const double delay = sampleRate_ * voice->controls.outputDelaySeconds;
        // Mixes whole blocks only. With a delay of 441 samples and count 256, the ring must hold
        // at least 697 unread samples, otherwise this voice adds nothing.
        while (static_cast<double>(ring.writePosition - ring.readPosition) - delay >= count) {
            // The remainder of a negative position is negative, so capacity is added before the
            // second remainder. With capacity 1000, position -3 gives index 997.
            int index =
                static_cast<int>(((ring.readPosition % capacity) + 2 * static_cast<std::int64_t>(capacity)) % capacity);
            for (int i = 0; i < count; ++i) {
                left[i] += leftGain * ring.samples[index];
                right[i] += rightGain * ring.samples[index];
                if (++index == capacity)
                    index = 0;
            }
            ring.readPosition += count;
            // At most one block per voice is used in this mode; what is left stays in the ring for
            // the next call.
            if (oneBlock)
                break;
        }
    }
}

void TransformerState::resumeVoice(Voice& voice) {
    VoiceTrack& track = voice.track;
    VoiceOutputRing& ring = *voice.ring;
    const Voice& lead = *voices_[0];
    // Going silent emptied the output store, so frame numbering starts again from 0.
    ring.nextFrame = 0;
    track.outputPartialCount = 0;
    if (&voice == &lead || lead.track.currentSource < 0) {
        // Nothing to align with (voice 0 itself, or voice 0 silent too): start at the newest analysed frame,
        // the ring silent from where the mixer stands.
        const int newest = std::max(progress.harmonicOutput - 1, 0);
        track.currentSource = newest;
        track.lastUsed = -1;
        track.inputPosition = track.outputPosition = sampleRate_ * synthesisFrames().frame(newest).time;
        track.smoothingCount = 0;
        track.smoothedPitch = 0.0;
        // Equal positions mean nothing is waiting to be mixed, so old samples cannot be heard.
        ring.writePosition = ring.readPosition;
        ring.lastGrainPeriod = 0.0f;
        std::fill(ring.samples.begin(), ring.samples.end(), 0.0f);
        return;
    }
    track.currentSource = lead.track.currentSource;
    track.lastUsed = lead.track.lastUsed;
    track.inputPosition = lead.track.inputPosition;
    track.outputPosition = lead.track.outputPosition;
    track.smoothingCount = lead.track.smoothingCount;
    track.smoothedPitch = lead.track.smoothedPitch;
    ring.writePosition = lead.ring->writePosition;
    ring.readPosition = lead.ring->readPosition;
    const int capacity = ring.capacity();
    // The voice takes over the lead's read and write positions, so it has the same backlog. That
    // stretch is zeroed because the voice rendered nothing for it, and its new sound then lines up
    // with the lead's.
    for (std::int64_t p = ring.readPosition; p < ring.writePosition; ++p)
        ring.samples[((p % capacity) + capacity) % capacity] = 0.0f;
}

}  // namespace kestrane::signal
