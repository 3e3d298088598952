/*
 * Cuts audio into frames for a TimbreRuntime and derives the runtime's pitch ratio, warp curve and
 * level from the engine's controls. pushInput mixes stereo to mono, queues it and calls runFrame
 * for each full frame; readOutput then fetches the result from the runtime's output ring. Both
 * answer -1 without a runtime that has internal buffering. configure or install must put a runtime
 * in place first.
 */
#include "kestrane/dsp/TimbreEngine.hpp"

#include "kestrane/signal/Frame.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kestrane::dsp {

namespace {

constexpr float atAnyTime = 123456.0f;
constexpr unsigned neutralParameter =
    65;  // the transformer treats every frame as unvoiced: it passes the voice through
constexpr float dipDepthDb = 35.0f;
constexpr float dipSeconds = 0.22f;
// Lies below lowestAveragedCents, so trackPitch leaves unfilled slots out of its average.
constexpr float emptyPitchSlot = -9999.0f;
constexpr float lowestAveragedCents = -4000.0f;
constexpr float highestAveragedCents = 2000.0f;

// These are spread(k / 6) for k = 0 .. 6, the points setControlPoint gives for a value of 0: k = 1
// gives 0.05 + 0.116667 * 0.230769 = 0.076923.
constexpr std::array<float, TimbreEngine::curvePointCount> identityCurve{
    0.0f, 0.07692308f, 0.11538463f, 0.15384616f, 0.19230770f, 0.55555564f, 1.0f};

// Spreads the curve's points over the frequency axis: the low end as it is, the middle compressed, the top
// stretched.
double spread(double v) {
    if (v <= 0.05)
        return v;
    if (v < 0.7)
        return 0.05 + (v - 0.05) * 0.23076923076923075;
    return 0.2 + (v - 0.7) * 2.666666666666667;
}

bool near(float value, float centre, float margin) { return value > centre - margin && value < centre + margin; }

}  // namespace

TimbreEngine::TimbreEngine() : curveX_(identityCurve), curveY_(identityCurve) { pitchHistory_.fill(emptyPitchSlot); }

// The runtime's constructor throws on settings it rejects before anything is swapped, so the
// current runtime then stays. On success the old one is destroyed here, on the calling thread.
void TimbreEngine::configure(int channels, float sampleRate, int blockSize, bool fineAnalysis, bool alternativeVoicing,
                             int mode, int quality) {
    install(std::make_unique<TimbreRuntime>(
        TimbreSetup{channels, sampleRate, blockSize, fineAnalysis, alternativeVoicing, mode, quality}));
}

// Hands the previous runtime back, or null, so that the caller chooses where it is destroyed.
std::unique_ptr<TimbreRuntime> TimbreEngine::install(std::unique_ptr<TimbreRuntime> runtime) {
    std::swap(runtime, runtime_);
    return runtime;
}

// A positive value lowers the point's Y and a negative one raises it; X works out to spread(t)
// either way, since e comes back to t. For index 2 and value 0.5: b = 0.25, s = 0.5, px = 0.75, py
// = 0.25, e = 0.5 and x = 0.153846; the relative distance of 0.5 gives y = 0.75 * x = 0.115385.
void TimbreEngine::setControlPoint(int index, float value) {
    if (index < 0 || index >= controlCount)
        return;
    curveControls_[index] = value;
    // The clamp keeps s below 1. With b = 0 the point would sit in the corner (1, 0) and e would
    // be 0 / 0.
    const double b = std::clamp(0.5 - 0.5 * static_cast<double>(value), 0.001, 0.999);
    const double t = static_cast<double>(index + 1) / (curvePointCount - 1);
    double px = t;
    double py = t;
    if (b > 0.5) {
        const double s = 2.0 * b - 1.0;
        px = t * (1.0 - s);
        py = t + s * (1.0 - t);
    } else if (b < 0.5) {
        const double s = 1.0 - 2.0 * b;
        px = t + s * (1.0 - t);
        py = t * (1.0 - s);
    }
    px = std::max(px, 0.000001);
    // e: where the line from the point perpendicular to the diagonal meets it; the point's distance from
    // the diagonal, relative to the longest possible there, sets how far Y leaves X.
    const auto reach = [](double e) { return std::sqrt(e * e + (1.0 - e) * (1.0 - e)); };
    const auto distance = [&](double e) { return std::sqrt((px - e) * (px - e) + (py - e) * (py - e)); };
    double x = 0.0;
    double y = 0.0;
    if (py >= px) {
        const double e = px / (px + 1.0 - py);
        x = spread(e);
        y = x + 0.5 * spread(distance(e) / reach(e)) * (1.0 - x);
    } else {
        const double e = py / (py + 1.0 - px);
        x = spread(e);
        y = x - 0.5 * x * distance(e) / reach(e);
    }
    curveX_[index + 1] = static_cast<float>(x);
    curveY_[index + 1] = static_cast<float>(y);
    if (!runtime_)
        return;
    signal::LuTransRT::CEnvelope& curve = runtime_->state().controls(0).frequencyWarp;
    curve.clear(true);
    curve.reset();
    curve.addPoint(0.0, 0.0f);
    curve.addPoint(1.0, 1.0f);
    for (int k = 0; k < curvePointCount; ++k)
        curve.addPoint(curveX_[k], curveY_[k]);
}

int TimbreEngine::pushInput(float* samples, int count) {
    if (!runtime_ || !runtime_->internalBuffering())
        return -1;
    TimbreRuntime& runtime = *runtime_;
    const bool stereo = runtime.setup().channels == 2;
    if (stereo) {
        // Mixing in place works because index j never passes the read index 2 * j; the caller's
        // buffer is overwritten.
        for (int j = 0; j < count; ++j)
            samples[j] = (samples[2 * j] + samples[2 * j + 1]) * 0.5f;
    }
    runtime.appendInput(samples, count);
    const int frameSize = runtime.frameSize();
    if (runtime.waitingInput() < frameSize)
        return -1;
    int produced = 0;
    // A remainder stays queued for the next call: with frames of 512, 700 waiting samples produce
    // 512 and leave 188.
    while (runtime.waitingInput() >= frameSize) {
        runtime.takeInputFrame();
        runFrame();
        produced += frameSize;
    }
    return produced;
}

int TimbreEngine::readOutput(float* samples, int count) {
    if (!runtime_ || !runtime_->internalBuffering() || runtime_->availableOutput() < count)
        return -1;
    runtime_->readOutput(samples, count, outputGain);
    return count;
}

int TimbreEngine::availableOutput() const {
    if (!runtime_ || !runtime_->internalBuffering())
        return -1;
    return static_cast<int>(runtime_->availableOutput());
}

int TimbreEngine::availableInput() const { return runtime_ ? static_cast<int>(runtime_->waitingInput()) : 0; }

void TimbreEngine::runFrame() {
    const bool wasNeutral = neutral_;
    const bool dips = runtime_->setup().mode == 1;
    if (dips)
        markNeutral();
    followControls();
    if (targetFromControls)
        targetCents = 1080.0f * controlA - 120.0f * controlB - 1800.0f;
    // Needs the targetCents set above and must come before pitchRatio is copied to the voice. It
    // sees the analysis frames as they stand before this frame is processed.
    if (pitchTracking)
        trackPitch();
    runtime_->state().controls(0).pitchRatio = pitchRatio;
    if (dips)
        stepLevelDip(wasNeutral);
    runtime_->processFrame();
}

void TimbreEngine::markNeutral() {
    neutral_ =
        near(pitchRatio, 1.0f, 0.01f) && near(controlA, 0.0f, 0.01f) && near(controlB, 0.0f, 0.01f) && !pitchTracking;
    runtime_->transformer().setParameter(neutralParameter, neutral_ ? 1.0f : 0.0f, atAnyTime);
}

void TimbreEngine::followControls() {
    if (controlMode != 1 || (controlA == 0.0f && controlB == 0.0f))
        return;
    const float a = controlA;
    const float b = controlB;
    const float d = 0.8f * b + 0.8f;
    // With a = 1 and b = 0, d is 0.8 and the five points get 0.18, 0.4, 0.8, 0.63 and 0.264.
    setControlPoint(0, 0.18f * a * (b + 1.0f));
    setControlPoint(1, a * 0.5f * d);
    setControlPoint(2, a * 0.8f);
    setControlPoint(3, (0.90000004f - (0.27f * b + 0.27f)) * a);
    setControlPoint(4, (2.0f - d) * a * 0.22000001f);
}

float TimbreEngine::newestPitch() {
    auto& frames = runtime_->state().analysisFrames();
    if (frames.count() == 0)
        return signal::noPitch;
    const auto& newest = frames.frame(frames.count() - 1);
    // An unvoiced frame keeps a pitch value of 0 beside a cleared pitch flag: it has no pitch.
    return signal::TransformerState::voiced(newest) ? newest.pitch : signal::noPitch;
}

void TimbreEngine::trackPitch() {
    const float pitch = newestPitch();
    if (pitch > -FLT_MAX) {
        pitchHistory_[pitchHistoryIndex_] = pitch;
        pitchHistoryIndex_ = (pitchHistoryIndex_ + 1) % pitchHistoryLength;
        double sum = 0.0;
        int counted = 0;
        for (const float value : pitchHistory_) {
            // An outlier takes a slot in the history but not a share in the mean. With nothing to
            // count, the last average stays.
            if (value > lowestAveragedCents && value < highestAveragedCents) {
                sum += value;
                ++counted;
            }
        }
        if (counted > 0)
            pitchAverage_ = static_cast<float>(sum / counted);
    }
    // The factor is 1 / 1200, cents to octaves: a target 1200 cents below the average gives a
    // ratio of 0.5.
    pitchRatio = std::exp2((targetCents - pitchAverage_) * 0.00083333335f);
}

// Leaving neutral starts a counter that waits for the first half of c frames, then lowers the
// level by up to 35 dB and brings it back. At 48000 Hz with frames of 512, c = 20, h = 10 and e =
// 15: counts 10 to 14 go from 0 to -28 dB, 15 is at -35, 19 at -7, and 20 restores the baseline.
void TimbreEngine::stepLevelDip(bool wasNeutral) {
    float& level = runtime_->state().controls(0).levelDb;
    if (!neutral_ && wasNeutral) {
        // When a dip is already running, the level may be lowered, so the first baseline is kept.
        if (dipCounter_ == 0)
            dipBaseline_ = level;
        ++dipCounter_;
    }
    const TimbreRuntime& runtime = *runtime_;
    const int c = static_cast<int>(runtime.setup().sampleRate * dipSeconds / static_cast<float>(runtime.frameSize()));
    const int h = static_cast<int>(static_cast<float>(c) * 0.5f);
    if (dipCounter_ <= 0) {
        dipCounter_ = 0;
    } else if (dipCounter_ >= c) {
        level = dipBaseline_;
        dipCounter_ = 0;
    } else if (dipCounter_ < h) {
        ++dipCounter_;
    } else {
        const int w = c - h;
        const float half = static_cast<float>(w) * 0.5f;
        const int e = h - static_cast<int>(static_cast<float>(w) * -0.5f);
        const float step = static_cast<float>(dipCounter_ - h) / half;
        if (dipCounter_ < e) {
            level = dipBaseline_ - dipDepthDb * step;
        } else {
            level = dipBaseline_ -
                    (dipDepthDb - dipDepthDb * static_cast<float>(dipCounter_ - static_cast<int>(half) - h) / half);
        }
        ++dipCounter_;
    }
}

}  // namespace kestrane::dsp
