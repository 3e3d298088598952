// A voice's output frames turned into sound: levels smoothed across neighbouring frames, a minimum-phase
// envelope smoothed over time, harmonic phases shaped round it, and one grain per frame overlap-added into
// the voice's output ring at the frame's time.
#include "kestrane/signal/TransformerState.hpp"
#include "kestrane/signal/TransformerUtilities.hpp"
#include "kestrane/signal/Windows.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

namespace kestrane::signal {

namespace {

using Frame = TransformerState::Frame;
// Stored in the first envelope slot to say that there is no earlier voiced frame to smooth with.
constexpr float emptyEnvelope = -123456.0f;
constexpr float fundamentalPhase = -1.5f;
constexpr float voicedOverlap = 0.5f, transitionOverlap = 0.5f, unvoicedOverlap = 0.2f;
constexpr int windowTableCount = 16;

// d brought into (-π, π].
double halfTurnWrap(double d) {
    if (d > std::numbers::pi)
        return d - TransformerState::fullTurn;
    if (d <= -std::numbers::pi)
        return d + TransformerState::fullTurn;
    return d;
}

// The synthesis windows (4-term Blackman-Harris) of lengths 2^(j+2) + 1, j = 0 .. 15, for every transformer.
const std::array<std::vector<float>, windowTableCount>& synthesisWindows() {
    // Built on first use and shared from then on; table j = 8, for example, has 1025 entries.
    static const auto tables = [] {
        std::array<std::vector<float>, windowTableCount> built;
        for (int j = 0; j < windowTableCount; ++j) {
            built[j].resize((std::size_t{1} << (j + 2)) + 1);
            makeWindowWith<TransRTTraits>(static_cast<int>(built[j].size()), WindowType::BlackmanHarris92,
                                          built[j].data());
        }
        return built;
    }();
    return tables;
}

bool hasEntriesAndPitch(const Frame& frame) { return frame.partialCount() >= 1 && TransformerState::voiced(frame); }

// A neighbour's level at the fractional harmonic q, between its entries floor(q) (at least 1) and above.
float levelAt(const Frame& frame, double q) {
    // At q = 2.25 this is three quarters of entry 2 plus a quarter of entry 3. Below 1 both ends
    // are entry 1, which keeps the linear mean out when the frame has harmonics; past the top both
    // are the last entry.
    const int last = frame.partialCount() - 1;
    const int floorQ = static_cast<int>(std::floor(q));
    const int low = std::min(std::max(floorQ, 1), last);
    const int high = std::min(floorQ + 1, last);
    return static_cast<float>(frame.levels()[low] + (q - floorQ) * (frame.levels()[high] - frame.levels()[low]));
}

float centsRatio(float cents) { return std::pow(2.0f, cents * 0.00083333335f); }

}  // namespace

float TransformerState::nextNoise() {
    // Walks a fixed table in a circle, so the noise repeats after its length, independently of
    // uniform.
    const float value = noise_[noiseIndex_];
    if (++noiseIndex_ == static_cast<int>(noise_.size()))
        noiseIndex_ = 0;
    return value;
}

void TransformerState::prepareSharedTables() {
    // Fills the window tables before rendering needs them.
    synthesisWindows();
    sharedInterpolator();
}

// Both ends, 0 and 1, can occur.
float TransformerState::uniform() { return static_cast<float>(random_() % 32768) / 32767.0f; }

// Works in three stages: smooth the levels into a log envelope, derive its minimum phase, then
// combine that phase with the residuals from carryPhaseResiduals. The output frame's phases are
// overwritten, so a frame may pass through here once. The caller checks for voicing, two partials,
// frequencies and phases.
void TransformerState::shapeVoicedFrame(Voice& voice, int d) {
    Collection& frames = *voice.track.outputFrames;
    const int last = frames.count() - 1;
    Frame& current = frames.frame(d);
    const int n = current.partialCount();
    // Leaves room for a pair of values per harmonic at a power-of-two size: 100 partials need 256
    // slots, 128 need 512.
    const int size = 2 * static_cast<int>(std::bit_ceil(static_cast<unsigned>(n) + 1u));
    float* envelope = envelope_.data();
    std::fill_n(envelope, size, 0.0f);

    // The average pitch of the voiced run round the frame.
    const int reach = mode_ == 1 ? 2 : 5;
    float sum = 0.0f;
    int counted = 0;
    // Going backwards in time, a gap at or before d ends the run; a gap after d is merely passed
    // over.
    for (int l = std::min(d + reach, last); l >= std::max(d - reach, 0); --l) {
        if (hasEntriesAndPitch(frames.frame(l))) {
            sum += frames.frame(l).pitch;
            ++counted;
        } else if (l <= d) {
            break;
        }
    }
    const float averagePitch = counted > 0 ? sum / static_cast<float>(counted) : current.pitch;

    struct Neighbour {
        const Frame* frame;
        float weight;
    };
    std::array<Neighbour, 5> neighbours{};
    int neighbourCount = 0;
    for (int l = std::min(d + 2, last); l >= std::max(d - 2, 0); --l) {
        const Frame& frame = frames.frame(l);
        if (!hasEntriesAndPitch(frame))
            continue;
        const float x = static_cast<float>(l - d + 3) * 0.16666667f;
        // A raised cosine giving 0.25, 0.75, 1, 0.75 and 0.25 for the frames from d - 2 to d + 2.
        float weight =
            static_cast<float>(0.5 + 0.5 * std::sin(TransformerState::fullTurn * x - std::numbers::pi / 2.0));
        if (current.descriptor() != nullptr && frame.descriptor() != nullptr) {
            const float louder = current.descriptor()->levelDb - frame.descriptor()->levelDb;
            if (louder > 0.0f)
                weight /= 1.0f + 0.33333334f * louder;
        }
        neighbours[neighbourCount++] = {&frame, weight};
    }
    for (int k = 1; k < n; ++k) {
        float level = current.levels()[k];
        float weighted = 0.0f, total = 0.0f;
        for (int i = 0; i < neighbourCount; ++i) {
            const Frame& other = *neighbours[i].frame;
            if (other.partialCount() <= k)
                continue;
            // Compares equal frequencies, not equal numbers: against a neighbour an octave lower,
            // harmonic k is read at 2k.
            weighted += neighbours[i].weight * levelAt(other, k * centsRatio(current.pitch - other.pitch));
            total += neighbours[i].weight;
        }
        if (total != 0.0f)
            level = weighted / total;
        // Only the fundamental's smoothed level goes back into the frame; the others serve the
        // envelope alone.
        if (k == 1)
            current.levels()[1] = level;
        // The factor turns decibels into natural-log amplitude, -20 dB into about -2.3. The floor
        // at -100 dB keeps near-silent partials from dominating the transform.
        envelope[2 * k] = 0.115129255f * std::max(level, -100.0f);
    }
    // Entry 0 has no usable level of its own, so it gets the first harmonic's plus 13 dB.
    envelope[0] = 0.115129255f * std::max(8.685889f * envelope[2] + 13.0f, -100.0f);

    // The cepstrum folded onto its causal half gives the minimum-phase envelope.
    fft_.inverse(envelope, size);
    for (int k = 1; k < size / 2; ++k) {
        envelope[k] += envelope[size - k];
        envelope[size - k] = 0.0f;
    }
    // From here on, slot 2k + 1 is read as harmonic k's minimum phase.
    fft_.forward(envelope, size);
    std::vector<float>& previous = voice.previousEnvelope;
    // Three quarters of the way back to the previous envelope, by the shorter way round the
    // circle: 0.2 after 0.6 becomes 0.5. The marker skips this at the start of a voiced run.
    if (previous[0] != emptyEnvelope) {
        for (int i = 0; i < size; ++i) {
            envelope[i] =
                static_cast<float>(envelope[i] + 0.75 * halfTurnWrap(static_cast<double>(previous[i]) - envelope[i]));
        }
    }
    std::copy_n(envelope, size, previous.begin());

    // An average of 200 Hz gives a spread of 1 and a keep of 0.5; from 400 Hz up, keep stays at
    // 0.25.
    const float spread = averagePitch == noPitch ? 0.0f : std::min(2.0f, 2.2f * centsRatio(averagePitch));
    const float keep = 0.75f - 0.25f * spread;
    const float limit = std::max(30.0f, 3.5f * current.frequencies()[1]);
    const bool repeated = current.further[0] == repeatedSourceMarker && voice.controls.timeStretch <= 2.0f;
    for (int k = 1; k < n; ++k) {
        const float f = current.frequencies()[k];
        float phase = current.phases()[k];
        // The steady share of a residual slides from keep at 0 Hz to 0.25 at 2000 Hz and above;
        // noise scales the rest.
        const float kept = keep + (0.25f - keep) * std::min(1.0f, f * 0.0005f);
        const float minimumPhase = k == 1 ? fundamentalPhase : envelope[2 * k + 1];
        // Values this large carry the offset of 100 that marks a shared source partial, which is
        // taken off before use.
        if (phase > 50.0f) {
            phase = (kept + (1.0f - kept) * nextNoise()) * (phase - 100.0f);
        } else if (repeated) {
            phase *= kept + (1.0f - kept) * nextNoise();
        }
        // Low harmonics lose most of their residual: with a 200 Hz fundamental the limit is 700,
        // and 400 Hz keeps about a third.
        if (f < limit)
            phase *= (f / limit) * (f / limit);
        // Gives 0, 0.5 and 1 for the first three harmonics.
        if (k <= 3)
            phase *= 0.5f * k - 0.5f;
        if (k == 1)
            phase = 0.0f;
        if (f < 30000.0f)
            current.phases()[k] = static_cast<float>(wrapPhase(phase + minimumPhase));
        if (k == 1)
            current.phases()[1] = fundamentalPhase;
    }

    const Frame& previousFrame = frames.frame(std::max(d - 1, 0));
    if (current.time > previousFrame.time && voiced(previousFrame)) {
        const float ratio = centsRatio(current.pitch - previousFrame.pitch);
        // Where a harmonic rose by more than 6 dB, its phase is drawn towards the minimum phase,
        // more so at high frequencies. A rise of 7 dB at 3000 Hz moves it a quarter of the way.
        for (int k = 1; k < std::min(n, previousFrame.partialCount()); ++k) {
            const float rise = current.levels()[k] - levelAt(previousFrame, k * ratio);
            if (rise <= 6.0f)
                continue;
            const float pull =
                std::min(1.0f, current.frequencies()[k] * 0.00016666666f) * std::min(1.0f, (rise - 6.0f) * 0.5f);
            const double phase = current.phases()[k];
            current.phases()[k] = static_cast<float>(phase + pull * halfTurnWrap(envelope[2 * k + 1] - phase));
        }
    }
}

// Synthesises one grain, centres it on the frame's time and cross-fades it into what the ring
// already holds. It relies on the ring's position and period left by the previous call, so frames
// must come in order.
void TransformerState::renderGrain(Voice& voice, const Frame& current, const Frame& previous, const Frame& next,
                                   Frame& working) {
    VoiceOutputRing& ring = *voice.ring;
    const int capacity = ring.capacity();
    const auto wrap = [capacity](std::int64_t index) {
        // The remainder of a negative index is negative in C++, hence the second step: -3 in a
        // ring of 1000 becomes 997.
        return static_cast<int>(((index % capacity) + capacity) % capacity);
    };
    const bool voicedNow = voiced(current), voicedBefore = voiced(previous);
    const float ratio =
        voicedNow && voicedBefore ? voicedOverlap : (!voicedNow && !voicedBefore ? unvoicedOverlap : transitionOverlap);
    const float sr = sampleRate_;
    const auto centre = static_cast<std::int64_t>(std::floor(sr * current.time + 0.5));
    const auto nextCentre = static_cast<std::int64_t>(std::floor(static_cast<float>(sr * next.time + 0.5)));
    const int period = voicedNow ? static_cast<int>(sr / pitchHz(current)) : fallbackPeriod;
    const int grainPeriod = std::min(period, periodLimit_);
    const int longest = periodLimit_;

    if (grainPeriod >= 1) {
        int overlap = static_cast<int>(std::min(ring.lastGrainPeriod, static_cast<float>(grainPeriod)) * ratio);
        const double bound = voicedBefore && (!voicedNow || ring.lastGrainPeriod >= grainPeriod)
                                 ? centre - 0.5 * grainPeriod
                                 : ring.writePosition + 0.5 * ring.lastGrainPeriod;
        // The join lies at least one overlap before this centre and, where there is room, one
        // after the previous centre. With centres 1000 and 1100, periods of 100 and ratio 0.5, it
        // falls at 1050.
        auto offset = static_cast<std::int64_t>(
            centre - std::min(std::max(static_cast<double>(ring.writePosition + overlap), bound),
                              static_cast<double>(centre - overlap)));
        std::int64_t start = centre - offset;
        if (voicedNow && voicedBefore && start < ring.writePosition) {
            offset = std::min(offset, centre - ring.writePosition);
            overlap = static_cast<int>(offset / 2);  // the offset made even, halved
        }
        const auto startIndex = static_cast<int>(start % capacity);
        ring.grainStartIndex = startIndex;
        ring.grainStartPosition = start;
        if (startIndex - overlap < 0 && ring.nextFrame == 0) {
            ring.grainStartIndex = startIndex - overlap;
            ring.grainStartPosition = startIndex - overlap;
        }
        int write = wrap(static_cast<std::int64_t>(capacity) + startIndex - overlap);

        const int length = working.windowLength;
        if (length >= 3 && length <= static_cast<int>(grain_.size())) {
            float* grain = grain_.data();
            std::fill_n(grain, length, 0.0f);
            float mean = 0.0f;
            if (working.partialCount() >= 1 && working.levels() != nullptr) {
                voice.synthesis.lobe = BasicSineSynthesis<TransRTTraits>::Lobe::blackmanHarrisTable;
                if (!(pitchHz(working) > 0.0f))
                    mean = working.levels()[0];
                // The mean is read first, then silenced in the spectrum, since it is a linear
                // value that is added back after the window is divided out.
                working.levels()[0] = -200.0f;
                if (working.phases() != nullptr) {
                    if (voice.controls.pitchLock) {
                        const auto phase = static_cast<float>(std::numbers::pi * (ring.nextFrame % 2));
                        std::fill_n(working.phases(), working.partialCount(), phase);
                    } else {
                        // The centre was rounded to a whole sample; turning each phase by the
                        // leftover time keeps the partials aligned with the frame's exact time.
                        const double shift = (centre - sr * working.time) / sr;
                        for (int k = 1; k < working.partialCount(); ++k) {
                            working.phases()[k] = static_cast<float>(
                                wrapPhase(working.phases()[k] + fullTurn * working.frequencies()[k] * shift));
                        }
                    }
                }
                voice.synthesis.render(working, grain, static_cast<int>(sr), (length - 1) / 2, 0, 50.0f, 1.0f);
                fft_.inverse(grain, length - 1);
            }
            const int half = length / 2;
            // The transform puts the grain's middle at index 0; swapping halves moves it to the
            // centre.
            for (int i = 0; i < half; ++i)
                std::swap(grain[i], grain[i + half]);
            // Recovers the table from the length: 1025 gives 1023, ten bits, table 8.
            const int table = std::max(0, static_cast<int>(std::bit_width(static_cast<unsigned>(length - 2))) - 2);
            const std::vector<float>& window = synthesisWindows()[std::min(table, windowTableCount - 1)];
            for (int i = 0; i < length; ++i) {
                const float w = i < static_cast<int>(window.size()) ? window[i] : 0.0f;
                // Removes the window implied by the synthesis lobes, so the cross-fades below
                // alone shape the grain. Zero window values give zero instead of a division.
                grain[i] = (w > 0.0f ? grain[i] / w : 0.0f) + mean;
            }

            const int taper = static_cast<int>(grainPeriod * ratio);
            const bool fadeIn = overlap == 0 || ring.lastGrainPeriod == 0.0f;
            float* samples = ring.samples.data();
            // k counts from the join, so at k = offset the grain's middle lands on the frame's
            // centre.
            for (std::int64_t k = -overlap; k < offset + longest; ++k, write = write + 1 == capacity ? 0 : write + 1) {
                const std::int64_t m = k + half - offset;
                if (m < 0)
                    continue;
                if (m >= length) {
                    // Writing zeros past the grain clears old samples left in the ring.
                    samples[write] = 0.0f;
                    continue;
                }
                float x = grain[m];
                if (fadeIn)
                    x = k < 0 ? 0.0f : (k < taper ? x * static_cast<float>(k) / static_cast<float>(taper) : x);
                if (period >= longest) {
                    samples[write] = k < grainPeriod - taper
                                         ? x
                                         : (k < grainPeriod ? x * static_cast<float>(grainPeriod - k) / taper : 0.0f);
                } else if (k >= overlap) {
                    // The last 20 samples ramp from 0.95 down to 0, so the grain does not end in a
                    // click.
                    samples[write] = m < length - 20 ? x : 0.05f * x * static_cast<float>(length - m - 1);
                } else {
                    // A squared sine moves from old to new with weights that sum to one, half each
                    // at k = 0. With no overlap this branch is not entered, so nothing divides by
                    // zero.
                    const double s = std::sin(std::numbers::pi / 2.0 * (k + overlap) * (0.5 / overlap));
                    samples[write] = static_cast<float>(samples[write] + s * s * (x - samples[write]));
                }
            }
        }
        ring.grainStartIndex = wrap(static_cast<std::int64_t>(ring.grainStartIndex) + longest);
        ring.grainStartPosition += longest;
    }
    if (period >= longest) {
        // A period at the limit leaves a gap before the next grain; it is filled with silence in
        // blocks of at most a quarter of the ring.
        while (ring.grainStartPosition < nextCentre) {
            const auto count =
                static_cast<int>(std::min<std::int64_t>(nextCentre - ring.grainStartPosition, capacity / 4));
            for (int i = 0; i < count; ++i)
                ring.samples[wrap(static_cast<std::int64_t>(ring.grainStartIndex) + i)] = 0.0f;
            ring.grainStartIndex = wrap(static_cast<std::int64_t>(ring.grainStartIndex) + count);
            ring.grainStartPosition += count;
        }
    }
    ++ring.nextFrame;
    ring.writePosition = centre;
    ring.lastGrainPeriod = static_cast<float>(grainPeriod);
    ring.savedGrainStartIndex = ring.grainStartIndex;
}

void TransformerState::renderVoice(int index) {
    Voice& voice = *voices_[index];
    Collection& frames = *voice.track.outputFrames;
    // The newest frames wait, because shaping looks up to five frames ahead for pitch and two for
    // levels. Mode 2 does not wait and uses the frames present.
    const int lookahead = mode_ == 2 ? 0 : (mode_ == 1 ? 2 : 5);
    VoiceOutputRing& ring = *voice.ring;
    // renderGrain advances nextFrame, which is what ends this loop.
    while (ring.nextFrame >= 0 && ring.nextFrame < frames.count() - lookahead) {
        const int d = ring.nextFrame;
        Frame& current = frames.frame(d);
        const bool voicedNow = voiced(current);
        if (!voicedNow)
            voice.previousEnvelope[0] = emptyEnvelope;
        if (voicedNow && current.partialCount() >= 2 && current.frequencies() != nullptr &&
            current.phases() != nullptr) {
            shapeVoicedFrame(voice, d);
        }
        Frame* working = &current;
        // A voiced grain is rendered from a copy, since renderGrain changes level 0 and the phases
        // while later frames still read this one. An unvoiced frame is changed in place.
        if (voicedNow) {
            voice.working.flags &= ~frameBits::partials;
            current.copyTo(voice.working, frameBits::allComponents | frameBits::status, true);
            voice.working.windowLength = current.windowLength;
            voice.working.pitch = current.pitch;
            voice.working.flags = current.flags;
            working = &voice.working;
        }
        renderGrain(voice, current, frames.frame(std::max(d - 1, 0)), frames.frame(std::min(d + 1, frames.count() - 1)),
                    *working);
    }
}

}  // namespace kestrane::signal
