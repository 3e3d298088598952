#pragma once

#include "kestrane/signal/Frame.hpp"
#include "kestrane/signal/PackedRealFft.hpp"

#include <vector>

namespace kestrane::signal {

// A smooth curve through the harmonic levels of a voice frame, by cepstral smoothing (partial j is taken to
// lie at j times partial 1, partial 0 as a copy of partial 1): it tells the partials that make a formant
// peak from those below the general spectral shape. The curve is stored as the frame's smoothed envelope
// (x: frequency over the Nyquist frequency, y: dB). Works in a buffer of its own, sized at construction.
class EnvelopeSmoother {
public:
    using Frame = LuTransRT::CSMSFrame;
    static constexpr int mostPartials = 1000;

    // Curves keep room for `pointReserve` points, so frames reused within that many partials allocate nothing.
    EnvelopeSmoother(float nyquist, int pointReserve);

    // From the levels of the frame's spectral envelope; nothing changes when it has none.
    void smoothSource(Frame& frame);
    // From the frame's level array; the frame is left without a smoothed envelope when it has no levels or
    // no partials.
    void smoothOutput(Frame& frame);
    // The partial of `frame` whose phase an output harmonic aimed at partial `target` should inherit: the
    // target itself when it stands on or above the smooth curve (or `residual`, its own level above its own
    // curve, is negative), else the nearest partial whose excess over the curve best cancels its deficit.
    // `residual` is -FLT_MAX when not known.
    int matchSourcePartial(const Frame& frame, int target, float residual) const;

private:
    // Levels L(1 .. b-1) in, the smoothed envelope of b + 1 points out.
    template <class LevelOf>
    void smooth(Frame& frame, LevelOf levelOf);

    float nyquist_;
    int pointReserve_;
    std::vector<float> buffer_;
    SplitRadixPackedFft fft_;
};

}  // namespace kestrane::signal
