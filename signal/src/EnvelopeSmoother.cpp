/*
 * Draws a smooth level curve through a frame's partials by low-pass filtering their log levels,
 * and uses such a curve to move a partial out of a spectral dip. smoothSource and smoothOutput
 * differ in where the levels come from; both hand a level lookup to smooth, which works in the
 * shared buffer_ and writes the result into the frame's own curve. matchSourcePartial reads that
 * curve beside the held spectral envelope, so the frame needs a smoothed curve before that call
 * has any effect.
 */
#include "kestrane/signal/EnvelopeSmoother.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

namespace kestrane::signal {

namespace {

constexpr float smoothingFloorDb = -150.0f;
constexpr float dbToLogAmplitude = 0.115129255f;
constexpr float logAmplitudeToDb = 8.685889f;

// The partials in use: up to the first one (from partial 1 on) above the Nyquist frequency or without a
// positive frequency.
int smoothedPartialCount(const LuTransRT::CSMSFrame& frame, float nyquist) {
    const int count = frame.partialCount();
    const float* hz = frame.frequencies();
    if (hz == nullptr)
        return 0;
    for (int l = 1; l < count; ++l) {
        // The negated test also stops at NaN, which a plain <= 0 would let through.
        if (hz[l] > nyquist || !(hz[l] > 0.0f))
            return l;
    }
    return count;
}

}  // namespace

// The buffer takes the largest transform smooth can ask for, four times the largest power of two
// within mostPartials, so no frame makes it grow.
EnvelopeSmoother::EnvelopeSmoother(float nyquist, int pointReserve)
    : nyquist_(nyquist),
      pointReserve_(pointReserve),
      buffer_(4 * std::bit_ceil(static_cast<unsigned>(mostPartials)), 0.0f) {}

template <class LevelOf>
void EnvelopeSmoother::smooth(Frame& frame, LevelOf levelOf) {
    const int used = std::min(smoothedPartialCount(frame, nyquist_), mostPartials);
    const int half = used == 0 ? 1 : static_cast<int>(std::bit_floor(static_cast<unsigned>(used))) * 2;
    const int size = 2 * half;
    float* buffer = buffer_.data();
    std::fill_n(buffer, size, 0.0f);
    for (int j = 1; j < used; ++j) {
        const float value = std::max(levelOf(j), smoothingFloorDb) * dbToLogAmplitude;
        buffer[j] = value;
        buffer[size - j] = value;
    }
    buffer[0] = buffer[1];
    // Fills the gap between the levels and their mirror image with the last level, so no step
    // appears there: 100 partials give size 256, and slots 100 to 156 are filled.
    if (used >= 1 && size - used >= used)
        std::fill(buffer + used, buffer + size - used + 1, buffer[used - 1]);

    fft_.forward(buffer, size);
    const float first = frame.partialCount() > 1 ? frame.frequencies()[1] : 0.0f;
    const double cutoff = std::max(size * first * 0.0002, 1.0);
    // Bins below the cutoff pass, then the gain falls to zero over another fifth of it. Size 256
    // with a first partial at 100 Hz gives cutoff 5.12 and taper 1.024: bin 5 is kept, bin 6 gets
    // about 0.14 and bin 7 is gone.
    const double taper = 0.2 * cutoff;
    for (int i = 0; i < half; ++i) {
        const double beyond = i - cutoff;
        if (beyond < 0.0)
            continue;
        const float gain = beyond >= taper ? 0.0f : static_cast<float>(1.0 - beyond / taper);
        buffer[2 * i] *= gain;
        buffer[2 * i + 1] *= gain;
    }
    // The cutoff is at least 1, so the loop leaves bin 0 and this slot alone; it has to be cleared
    // here.
    buffer[1] = 0.0f;
    fft_.inverse(buffer, size);
    for (int i = 0; i < size; ++i)
        buffer[i] *= logAmplitudeToDb;

    auto& curve = frame.smoothedEnvelope();
    if (!curve)
        curve = std::make_unique<Frame::Envelope>();
    const int points = std::max(used + 1, 2);
    curve->configure(envelope::pointArray, envelope::realValues, envelope::cubic, -20000.0f, 20000.0f, 0.0f, points,
                     false, false);
    curve->reservePointCapacity(pointReserve_);
    for (int j = 0; j < used; ++j)
        curve->setPoint(j, static_cast<float>(j * first / nyquist_), buffer[j]);
    if (used >= 2)
        curve->setPoint(0, 0.0, buffer[1]);
    curve->setPoint(points - 1, 1.0, used >= 1 ? curve->point(used - 1).y : buffer[0]);
}

void EnvelopeSmoother::smoothSource(Frame& frame) {
    const auto* spectral = frame.heldEnvelope(frameBits::spectralEnvelope);
    if (spectral == nullptr || spectral->pointCount() < 1)
        return;
    const int points = spectral->pointCount();
    smooth(frame, [&](int j) { return j < points ? spectral->point(j).y : spectral->point(points - 1).y; });
}

void EnvelopeSmoother::smoothOutput(Frame& frame) {
    if (frame.levels() == nullptr || (frame.flags & frameBits::levels) == 0 || frame.partialCount() <= 0) {
        if (frame.smoothedEnvelope())
            frame.smoothedEnvelope()->clear(true);
        return;
    }
    smooth(frame, [&](int j) { return frame.levels()[j]; });
}

// A target under the curve is swapped for the partial whose height above it comes closest to the
// target's depth below it: at 6 dB under, a candidate 5 dB over misses by 1 and beats one 9 dB
// over. Partials on or under the curve are passed over without ending the search.
int EnvelopeSmoother::matchSourcePartial(const Frame& frame, int target, float residual) const {
    const auto* spectral = frame.heldEnvelope(frameBits::spectralEnvelope);
    const auto* curve = const_cast<Frame&>(frame).smoothedEnvelope().get();
    if (spectral == nullptr || !frame.hasSmoothedEnvelope() || frame.frequencies() == nullptr)
        return target;
    const int top = std::min(frame.partialCount(), spectral->pointCount()) - 1;
    target = std::min(target, top);
    if (target <= 1 || (residual != -FLT_MAX && residual < 0.0f))
        return target;
    const auto excess = [&](int i) {
        return spectral->point(i).y - curve->evaluate(frame.frequencies()[i] / nyquist_);
    };
    const float deficit = excess(target);
    if (deficit >= 0.0f)
        return target;

    float best = 1e10f;
    int result = target;
    // Returns false once a candidate is worse than the best so far, which ends that direction's search.
    const auto consider = [&](int i) {
        const float e = excess(i);
        if (e <= 0.0f)
            return true;
        const float v = std::fabs(e + deficit);
        if (v < best) {
            best = v;
            result = i;
        }
        return !(v > best);
    };
    for (int i = target - 1; i >= 1; --i) {
        if (!consider(i))
            break;
    }
    for (int i = target + 1, step = 1; i < top; ++i, ++step) {
        // The upward search gives up at the distance of a partial found below, so a tie goes to
        // the lower one: with target 10 and result 7 it tries at most 11 and 12.
        if (result < target && target - result <= step)
            break;
        if (!consider(i))
            break;
    }
    return result;
}

}  // namespace kestrane::signal
