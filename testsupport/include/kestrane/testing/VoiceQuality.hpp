#pragma once

#include <vector>

namespace kestrane::testing {

// How much of a voice a changed signal keeps, measured over the frames of 2048 samples (hop 1024) in
// which the reference is voiced: YIN finds a pitch between 40 and 600 Hz and the frame is within 40 dB of
// the reference's loudest. Both signals are at sampleRate and aligned (the changed one may be longer).
struct VoiceQuality {
    // Share of those frames in which YIN finds a pitch in the signal too.
    double voicedKept = 0.0;
    // Mean harmonics-to-noise ratio over those frames: 10 log10(r / (1 - r)) of the highest normalised
    // autocorrelation r at a lag of 1/600 to 1/50 s, taken over a Hann window of 4096 samples around the
    // frame and corrected by the window's own autocorrelation (Boersma's method), r held to
    // [0.001, 0.999].
    double harmonicsToNoiseDb = 0.0;
    // Mean absolute difference between the signal's and the reference's long-term spectra over those
    // frames, in 200 Hz bands from 200 Hz to 3.4 kHz (what an octave down of a wideband recording can fill), each in
    // dB relative to the mean of its bands.
    double envelopeDistanceDb = 0.0;
    // How many frames of the reference are voiced.
    int voicedFrames = 0;
};

VoiceQuality voiceQuality(const std::vector<float>& reference, const std::vector<float>& signal, int sampleRate);

// Band powers as levels in dB relative to the mean of the bands: the shape of a spectrum, whatever its loudness.
std::vector<double> relativeLevels(const std::vector<double>& bandPowers);

}  // namespace kestrane::testing
