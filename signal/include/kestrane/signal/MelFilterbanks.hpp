#pragma once

#include <optional>
#include <span>
#include <utility>

namespace kestrane::signal {

// The mel filterbanks, level ranges and A-weighting tables the feature calculators are configured from.
// Every filterbank and weight table is computed from its rule at configuration, bit for bit the values the
// trained voices were made with; the level ranges are measured data.

// The six filterbanks, in the order they are tried.
enum class MelFilterbankId {
    Slaney5To7000Bands150At1024,  // the neural pitch estimator
    Slaney5To7000Bands150At2048,
    Kaldi20To8000Bands128At1024,  // MFCCs at 24 kHz
    Slaney10To11666Bands93At2048,
    Slaney10To11666Bands93At1024,   // mel spectra at 24 kHz
    Slaney10To15200Bands100At2048,  // mel spectra at 32 kHz
};

// The first filterbank whose key matches (edges compare as exact floats), or none.
std::optional<MelFilterbankId> selectMelFilterbank(int fftSize, int sampleRate, float minFrequency, float maxFrequency,
                                                   int bandCount);
// The bands a filterbank defines (its columns beyond them stay 0).
int melFilterbankBandCount(MelFilterbankId id);

// Writes the filterbank's nonzero weights into `weights`: (fftSize/2 + 1) rows of `columns` floats, row k
// holding bin k's weight in every band. `weights` must be zero and `columns` at least the band count.
void writeMelFilterbank(MelFilterbankId id, std::span<float> weights, int columns);

// The per-band (lower dB, upper dB) ranges of the [-1, 1] level mapping: 93 bands at 24 kHz, 100 at
// 32 kHz, none at other rates.
std::span<const std::pair<float, float>> melBandRanges(int sampleRate);

// The 513 per-bin A-weighting power gains: the 24 kHz table at 24000 Hz, the 32 kHz table at any other rate.
constexpr int aWeightingEntries = 513;
std::span<const float, aWeightingEntries> aWeightingGains(int sampleRate);

}  // namespace kestrane::signal
