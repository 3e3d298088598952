#pragma once

#include <array>
#include <span>

namespace kestrane::dsp {

class FormantWeights;

// Pitch shift that moves each spectral peak together with the bins around it (down to the lowest bin
// between it and the next peak) as one piece: the piece lands where the peak's true frequency times the
// ratio falls (split between the two bins around that place), keeps the shape and the phases across its
// bins that the window gave it, and turns as a whole by the phase the moved frequency gains each hop. Bin
// by bin, the phases of one partial's bins drift apart and smear it into noise; as a piece, the partial
// stays one sinusoid. A partial that appears starts unturned, so partials that begin together keep the
// relations between their phases (and the waveform its shape) instead of all starting from the same phase
// and adding up into pulses.
class PeakLockedShift {
public:
    static constexpr int maxBins = 2049;

    // One analysed frame: per bin its magnitude, phase and true frequency, bins binHz apart, for hops of
    // 1 / overlap of the frame.
    struct Frame {
        std::span<const float> magnitude;
        std::span<const float> phase;
        std::span<const float> frequencyHz;
        double binHz;
        int overlap;
    };

    // Writes bins 0 to frame.magnitude.size() - 1 of the shifted frame into spectrum (interleaved real
    // and imaginary parts), each piece weighted by formants.gain(peak, target) where given. Pieces whose
    // peak is 60 dB or more below the frame's strongest are lowered by the weights but never lifted.
    void shift(const Frame& frame, double ratio, const FormantWeights* formants, float* spectrum);

    // Forgets every piece's turn.
    void reset();

private:
    struct Piece {
        int first;
        int last;
        int peak;
        float peakMagnitude;
    };

    // Collects the frame's peaks in peaks_ and returns how many there are (at least one).
    int findPeaks(std::span<const float> magnitude, int bins);
    // Adds the piece, moved by offset bins, turned by turn and weighted by gain, to spectrum.
    void place(const Frame& frame, const Piece& piece, double offset, double turn, double gain, float* spectrum);

    // Where the pieces of the next frame find the turn of the piece that covered their target.
    std::array<float, maxBins> turn_{};
    std::array<float, maxBins> turnPeak_{};
    std::array<float, maxBins> nextTurn_{};
    std::array<float, maxBins> nextTurnPeak_{};
    std::array<float, maxBins> strongestShare_{};
    std::array<int, maxBins> peaks_{};
};

}  // namespace kestrane::dsp
