/*
 * Tests the pitch shifters that work on spectra, both directly, one frame at a time through
 * processSpectrum(), and inside a tube node that turns audio into overlapping frames and back. The
 * frame tests check where bins go, parameter limits and symmetry. The chain tests measure pitch,
 * level, clipping and spectral envelope of tones, synthetic speech and recordings, often by
 * setting a shift that keeps formants against the plain one. The chain's output lags its input by
 * 2048 samples, so comparisons with the input pad its end and drop that many samples from the
 * front.
 */
#include "kestrane/dsp/BiquadFilter.hpp"
#include "kestrane/dsp/YinPitchEstimator.hpp"
#include "kestrane/nodes/pitch/FAudioNodePitchFFT.hpp"
#include "kestrane/nodes/pitch/VAudioNodePitchFFT.hpp"
#include "kestrane/nodes/pitch/VAudioNodeVariablePitchFFT.hpp"
#include "kestrane/nodes/structure/FAudioNodeTubeFFT.hpp"
#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"
#include "kestrane/testing/SoundFileSamples.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"
#include "kestrane/testing/VoiceQuality.hpp"

#include "AnalysisTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <numeric>
#include <random>
#include <vector>

using kestrane::core::nodes::FAudioNode;
using kestrane::core::nodes::FAudioNodeFFT;
using kestrane::core::nodes::FAudioNodePitchFFT;
using kestrane::core::nodes::FAudioNodeTubeFFT;
using kestrane::core::nodes::VAudioNodePitchFFT;
using kestrane::core::nodes::VAudioNodeVariablePitchFFT;
using kestrane::dsp::testing::dominantFrequency;
using kestrane::dsp::testing::spectrumAt;

namespace fft_pitch_shifters_test {

constexpr float rate = 44100.0f;

// Callers pass a freshly made child and do not delete it afterwards; the tube holds it from then
// on. Without a child the tube only transforms forth and back, which serves as the reference for a
// shifter that should change nothing.
std::unique_ptr<FAudioNodeTubeFFT> spectralChain(FAudioNode* child, int fftSize = 2048, int overlap = 4) {
    auto tube = std::make_unique<FAudioNodeTubeFFT>();
    tube->setParameter(FAudioNodeTubeFFT::fftSizeId, static_cast<float>(fftSize));
    tube->setParameter(FAudioNodeTubeFFT::overlapId, static_cast<float>(overlap));
    if (child != nullptr) {
        tube->addChild(child, -1);
    }
    return tube;
}

// The second half of the output, well past the chain's latency.
std::vector<float> steadyOutput(FAudioNode* shifter, const std::vector<float>& input) {
    auto tube = spectralChain(shifter);
    const std::vector<float> out = runMono(*tube, input);
    // One second of input leaves 22050 samples here, enough for the 8192-sample window of the
    // pitch check.
    return {out.begin() + static_cast<std::ptrdiff_t>(out.size() / 2), out.end()};
}

// make runs once per case and its node goes straight into a new chain, so no case sees another's
// state.
struct ShiftCase {
    const char* name;
    std::function<FAudioNode*()> make;
    double expectedHz;
};

TEST(FftPitchShifters, ShiftAHarmonicToneInASpectralChain) {
    const ShiftCase cases[] = {
        {"fixed ratio 2",
         [] {
             auto* node = new FAudioNodePitchFFT();
             setByName(*node, "ratio", 2.0f);
             return node;
         },
         440.0},
        {"+12 semitones",
         [] {
             auto* node = new VAudioNodePitchFFT();
             setByName(*node, "semitones", 12.0f);
             return node;
         },
         440.0},
        {"+12 semitones keeping formants",
         [] {
             auto* node = new VAudioNodePitchFFT();
             setByName(*node, "semitones", 12.0f);
             setByName(*node, "formants", 1.0f);
             return node;
         },
         440.0},
        {"-12 semitones",
         [] {
             auto* node = new VAudioNodePitchFFT();
             setByName(*node, "semitones", -12.0f);
             return node;
         },
         110.0},
        {"input 240 Hz mapped onto 40..800 Hz",
         [] {
             // The input range 80..400 Hz maps onto 40..800 Hz. 240 Hz is halfway and goes to 420
             // Hz, a ratio of 1.75. The node applies that ratio to the tone whatever its real
             // pitch, so 220 Hz becomes 385 Hz.
             auto* node = new VAudioNodeVariablePitchFFT();
             setByName(*node, "inputFrequency", 240.0f);
             return node;
         },
         220.0 * 1.75},
    };
    const std::vector<float> input = harmonicTone(220.0, rate, static_cast<std::size_t>(rate));
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> out = steadyOutput(c.make(), input);
        const std::vector<float> window(out.begin(), out.begin() + 8192);
        EXPECT_NEAR(dominantFrequency(window, rate, 80.0, 1000.0), c.expectedHz, 2.0);
        // The octave down is left out, because 220 Hz is the second harmonic of its 110 Hz result
        // and belongs there.
        if (c.expectedHz > 300.0) {
            // Nothing is left at the original pitch.
            EXPECT_LT(std::abs(spectrumAt(window, 220.0, rate)),
                      0.05 * std::abs(spectrumAt(window, c.expectedHz, rate)));
        }
    }
}

TEST(FftPitchShifters, RatioOneLeavesTheChainTransparent) {
    const std::vector<float> input = harmonicTone(220.0, rate, 20000);
    const std::vector<float> reference = runMono(*spectralChain(nullptr), input);
    // Its default ratio is already 1, so nothing is set.
    auto* fixed = new FAudioNodePitchFFT();
    auto* interval = new VAudioNodePitchFFT();
    setByName(*interval, "semitones", 0.0f);
    // Formant keeping is switched on as well: without a shift it has nothing to correct and must
    // not touch the samples either.
    setByName(*interval, "formants", 1.0f);
    for (FAudioNode* node : std::initializer_list<FAudioNode*>{fixed, interval}) {
        SCOPED_TRACE(node->getTypeName());
        // The comparison is exact, so a ratio of 1 may not even add a rounding error to what the
        // bare chain does.
        EXPECT_EQ(runMono(*spectralChain(node), input), reference);
    }
}

// A real-transform frame of fftSize points with every bin at magnitude 1 and a varying phase.
std::vector<float> unitFrame(int fftSize) {
    // Real and imaginary parts alternate for bins 0 to fftSize / 2 inclusive: 1024 points give 513
    // bins in 1026 floats.
    std::vector<float> spectrum(static_cast<std::size_t>(fftSize + 2));
    for (int k = 0; k <= fftSize / 2; ++k) {
        spectrum[2 * k] = static_cast<float>(std::cos(0.3 * k));
        spectrum[2 * k + 1] = static_cast<float>(std::sin(0.3 * k));
    }
    return spectrum;
}

float binMagnitude(const std::vector<float>& spectrum, int k) {
    return std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);
}

// Bin k goes to 2k, so the odd bins end up empty. Bin 256 still lands on the last bin, 512;
// everything above it falls off the top.
TEST(FftPitchShifters, RatioTwoMovesEachBinToTwiceItsIndex) {
    FAudioNodePitchFFT node;
    node.setParameter(FAudioNodePitchFFT::ratioId, 2.0f);
    std::vector<float> spectrum = unitFrame(1024);
    node.processSpectrum(spectrum.data(), 256, 1024, 4, false);
    for (int k = 0; k <= 512; ++k) {
        EXPECT_NEAR(binMagnitude(spectrum, k), k % 2 == 0 ? 1.0f : 0.0f, 1e-5f) << "bin " << k;
    }
}

// All 33 bins of a 64-point frame fold onto bin 0. Their phases differ, so a plain complex sum
// would partly cancel; the expected 33 means that the magnitudes add up.
TEST(FftPitchShifters, RatioZeroFoldsTheFrameOntoBinZero) {
    FAudioNodePitchFFT node;
    node.setParameter(FAudioNodePitchFFT::ratioId, 0.0f);
    std::vector<float> spectrum = unitFrame(64);
    node.processSpectrum(spectrum.data(), 256, 64, 4, false);
    EXPECT_NEAR(binMagnitude(spectrum, 0), 33.0f, 1e-4f);
    for (int k = 1; k <= 32; ++k) {
        EXPECT_EQ(binMagnitude(spectrum, k), 0.0f) << "bin " << k;
    }
}

TEST(FftPitchShifters, AFullSpectrumStaysConjugateSymmetric) {
    // A fixed seed gives the same frames on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<FAudioNodeFFT*> nodes = {new FAudioNodePitchFFT(), new VAudioNodePitchFFT(),
                                         new VAudioNodeVariablePitchFFT()};
    nodes[0]->setParameter(FAudioNodePitchFFT::ratioId, 1.5f);
    nodes[1]->setParameter(VAudioNodePitchFFT::ratioId, 0.75f);
    for (FAudioNodeFFT* node : nodes) {
        SCOPED_TRACE(node->getTypeName());
        std::vector<float> spectrum(32);
        std::generate(spectrum.begin(), spectrum.end(), [&] { return value(random); });
        // With true as the last argument the frame holds all 16 complex bins, 32 floats, and not
        // just the half spectrum used in the tests above.
        node->processSpectrum(spectrum.data(), 256, 16, 4, true);
        // The random input is not symmetric, so the node has to build the upper half from the
        // lower. Bin 8 is its own mirror, which forces its imaginary part to 0.
        for (int k = 1; k < 16; ++k) {
            EXPECT_EQ(spectrum[2 * k], spectrum[2 * (16 - k)]) << "bin " << k;
            EXPECT_EQ(spectrum[2 * k + 1], -spectrum[2 * (16 - k) + 1]) << "bin " << k;
        }
        // These nodes never joined a chain, so the test frees them itself.
        delete node;
    }
}

TEST(FftPitchShifters, RatioAndSemitonesStayInStep) {
    struct Case {
        int id;
        float value;
        float ratio;
        float semitones;
    };
    // Ratio and semitones are two views of one value, ratio = 2^(semitones / 12), limited to
    // 1/8..8 or -36..36. Setting one moves the other: 40 semitones end as 36 with ratio 8. NaN
    // falls to the lower limit, and a limited set still answers its id.
    const Case cases[] = {
        {VAudioNodePitchFFT::semitonesId, 2.0f, 1.122462f, 2.0f},
        {VAudioNodePitchFFT::ratioId, 0.5f, 0.5f, -12.0f},
        {VAudioNodePitchFFT::semitonesId, 40.0f, 8.0f, 36.0f},
        {VAudioNodePitchFFT::ratioId, 100.0f, 8.0f, 36.0f},
        {VAudioNodePitchFFT::ratioId, 0.01f, 0.125f, -36.0f},
        {VAudioNodePitchFFT::semitonesId, std::nanf(""), 0.125f, -36.0f},
    };
    for (const Case& c : cases) {
        VAudioNodePitchFFT node;
        EXPECT_EQ(node.setParameter(c.id, c.value), c.id);
        EXPECT_NEAR(node.getRatio(), c.ratio, 1e-5f) << c.id << " " << c.value;
        EXPECT_NEAR(node.getSemitones(), c.semitones, 1e-4f) << c.id << " " << c.value;
    }
}

// The tests run a frame after setting parameters and before reading getCurrentRatio(), so that the
// node has had a chance to take the new values in. The audio result is thrown away.
void runOneFrame(FAudioNodeFFT& node) {
    std::vector<float> spectrum = unitFrame(1024);
    node.processSpectrum(spectrum.data(), 256, 1024, 4, false);
}

// 80 Hz maps to 40 Hz and 400 Hz to 800 Hz, ratios 0.5 and 2. 1000 Hz lies above the input range
// and is treated as 400 Hz, so its ratio is 2 again and not 800 / 1000.
TEST(FftPitchShifters, VariableShifterMapsTheInputOntoTheOutputRange) {
    struct Case {
        float input;
        double ratio;
    };
    for (const Case c : {Case{80.0f, 0.5}, Case{400.0f, 2.0}, Case{240.0f, 1.75}, Case{1000.0f, 2.0}}) {
        VAudioNodeVariablePitchFFT node;
        node.setParameter(VAudioNodeVariablePitchFFT::inputFrequencyId, c.input);
        runOneFrame(node);
        EXPECT_NEAR(node.getCurrentRatio(), c.ratio, 1e-6) << c.input;
    }
}

// At 200 Hz the first ratio is 325 / 200 = 1.625. A move of 10 Hz either way keeps it, while 15 Hz
// recomputes it: 215 Hz gives 360.6 / 215, about 1.677.
TEST(FftPitchShifters, VariableShifterIgnoresMovesWithinItsSensitivity) {
    struct Case {
        float next;
        bool recomputed;
    };
    for (const Case c : {Case{210.0f, false}, Case{190.0f, false}, Case{215.0f, true}, Case{185.0f, true}}) {
        VAudioNodeVariablePitchFFT node;
        node.setParameter(VAudioNodeVariablePitchFFT::inputFrequencyId, 200.0f);
        runOneFrame(node);
        const double first = node.getCurrentRatio();
        node.setParameter(VAudioNodeVariablePitchFFT::inputFrequencyId, c.next);
        runOneFrame(node);
        const double expected = c.recomputed ? (40.0 + 760.0 * (c.next - 80.0) / 320.0) / c.next : first;
        EXPECT_NEAR(node.getCurrentRatio(), expected, 1e-6) << c.next;
    }
}

// The end that is set last wins and drags the other along. Low at 500 lifts high from 300 to 500,
// which gives 500 / 250 = 2; high at 100 then pulls low down to 100, which gives 100 / 125 = 0.8.
TEST(FftPitchShifters, VariableShifterOutputRangeNeverCrosses) {
    VAudioNodeVariablePitchFFT node;
    node.setParameter(VAudioNodeVariablePitchFFT::outputHighId, 300.0f);
    node.setParameter(VAudioNodeVariablePitchFFT::outputLowId, 500.0f);
    // Both ends at 500 Hz: every input gets 500 Hz.
    node.setParameter(VAudioNodeVariablePitchFFT::inputFrequencyId, 250.0f);
    runOneFrame(node);
    EXPECT_NEAR(node.getCurrentRatio(), 2.0, 1e-6);
    node.setParameter(VAudioNodeVariablePitchFFT::outputHighId, 100.0f);
    node.setParameter(VAudioNodeVariablePitchFFT::inputFrequencyId, 125.0f);
    runOneFrame(node);
    EXPECT_NEAR(node.getCurrentRatio(), 0.8, 1e-6);
}

// An all-zero frame has an all-zero envelope, so a correction that divides by it could produce 0 /
// 0. NaN fails the comparison with 0, so the check would catch that too.
TEST(FftPitchShifters, SilentFrameKeepingFormantsStaysSilent) {
    VAudioNodePitchFFT node;
    node.setParameter(VAudioNodePitchFFT::semitonesId, 5.0f);
    node.setParameter(VAudioNodePitchFFT::formantsId, 1.0f);
    std::vector<float> spectrum(1026, 0.0f);
    node.processSpectrum(spectrum.data(), 256, 1024, 4, false);
    EXPECT_TRUE(std::all_of(spectrum.begin(), spectrum.end(), [](float v) { return v == 0.0f; }));
}

// Mean power of the signal in 200 Hz bands from 200 Hz to 4 kHz, in dB relative to their mean, over
// frames of 2048 samples that carry sound.
std::vector<double> bandLevels(const std::vector<float>& samples) {
    constexpr std::size_t frame = 2048;
    // 19 bands, each probed at 10 frequencies 20 Hz apart, in frames that overlap by half. Power
    // is summed over the frames, so quiet stretches weigh little in the result.
    std::vector<double> bands(19, 0.0);
    for (std::size_t start = 0; start + frame <= samples.size(); start += frame / 2) {
        const std::vector<float> piece(samples.begin() + static_cast<std::ptrdiff_t>(start),
                                       samples.begin() + static_cast<std::ptrdiff_t>(start + frame));
        for (std::size_t b = 0; b < bands.size(); ++b) {
            for (double f = 200.0 * (b + 1); f < 200.0 * (b + 2); f += 20.0) {
                bands[b] += std::norm(spectrumAt(piece, f, rate));
            }
        }
    }
    return kestrane::testing::relativeLevels(bands);
}

double meanAbsoluteDifference(const std::vector<double>& a, const std::vector<double>& b) {
    // Both lists must have the same length and must not be empty, as an empty pair would end in 0
    // / 0.
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(a[i] - b[i]);
    }
    return sum / static_cast<double>(a.size());
}

// Median of the YIN pitch over the frames of 2048 samples that carry sound and have one.
double medianPitch(const std::vector<float>& samples) {
    kestrane::dsp::YinPitchEstimator yin(2048);
    std::vector<double> pitches;
    for (std::size_t start = 0; start + 2048 <= samples.size(); start += 1024) {
        if (kestrane::dsp::testing::rms(samples.data() + start, 2048) < 0.02) {
            continue;
        }
        std::vector<std::int16_t> frame(2048);
        // Clamped first, because converting a float outside the int16_t range is undefined and a
        // shifted signal may exceed full scale.
        std::transform(samples.begin() + static_cast<std::ptrdiff_t>(start),
                       samples.begin() + static_cast<std::ptrdiff_t>(start + 2048), frame.begin(),
                       [](float v) { return static_cast<std::int16_t>(std::clamp(v, -1.0f, 1.0f) * 32767.0f); });
        const int pitch = yin.estimate(frame, rate);
        // An estimate of zero or less counts as no pitch found and stays out of the median.
        if (pitch > 0) {
            pitches.push_back(pitch);
        }
    }
    // 0 stands for no pitched frame at all, so a caller that divides by the result needs voiced
    // input.
    if (pitches.empty()) {
        return 0.0;
    }
    // Only the middle element has to end up in its sorted place. For an even count it is the upper
    // of the two middle values: the third of four.
    std::nth_element(pitches.begin(), pitches.begin() + static_cast<std::ptrdiff_t>(pitches.size() / 2), pitches.end());
    return pitches[pitches.size() / 2];
}

TEST(FftPitchShifters, KeepingFormantsHoldsAVowelsEnvelopeWhileThePitchMoves) {
    const std::vector<float> vowel = kestrane::testing::spokenPhrase("aaaaaaah", static_cast<int>(rate), 0.0, 0.1);
    ASSERT_GT(vowel.size(), 20000u) << "espeak-ng and sox are needed";
    constexpr std::size_t latency = 2048;
    const auto shifted = [&](bool keepFormants) {
        auto* node = new VAudioNodePitchFFT();
        node->setParameter(VAudioNodePitchFFT::semitonesId, 4.0f);
        node->setParameter(VAudioNodePitchFFT::formantsId, keepFormants ? 1.0f : 0.0f);
        std::vector<float> padded = vowel;
        // The added silence pushes the end of the vowel out of the chain. Cutting the same number
        // of samples off the front then makes output and input line up with equal length.
        padded.resize(vowel.size() + latency, 0.0f);
        const std::vector<float> out = runMono(*spectralChain(node), padded);
        return std::vector<float>(out.begin() + latency, out.end());
    };
    const std::vector<float> kept = shifted(true);
    const std::vector<float> moved = shifted(false);
    const std::vector<double> original = bandLevels(vowel);
    const double keptDifference = meanAbsoluteDifference(bandLevels(kept), original);
    const double movedDifference = meanAbsoluteDifference(bandLevels(moved), original);
    RecordProperty("envelope_difference_kept_db", std::to_string(keptDifference));
    RecordProperty("envelope_difference_moved_db", std::to_string(movedDifference));
    EXPECT_LT(keptDifference, 3.5);
    // A relative limit beside the absolute one: if the plain shift moved the envelope by 5 dB, the
    // kept formants would have to stay under 3 dB.
    EXPECT_LT(keptDifference, 0.6 * movedDifference);
    const double pitchRatio = medianPitch(kept) / medianPitch(vowel);
    // Rules out passing by not shifting at all: four semitones must show up as a pitch ratio of
    // about 1.26.
    EXPECT_NEAR(pitchRatio, std::pow(2.0, 4.0 / 12.0), 0.05)
        << medianPitch(vowel) << " Hz before, " << medianPitch(kept) << " Hz after";
}

// How an octave down with formants kept compares with the plain octave down, on a loud female voice with
// nothing above 4 kHz: what the shift leaves above 4.5 kHz and how many samples reach full scale (and, for
// the record, how many of the input's voiced frames stay voiced).
struct OctaveDownMeasures {
    double highBandDb;  // power above 4.5 kHz relative to the whole output
    std::size_t clipped;
    // A fraction from 0 to 1; it is also 0 when the input has no voiced frame.
    double voicedKept;
    double levelDb;  // RMS of the whole output
};

// Needs 2048 samples from start onwards. Only 40 to 600 Hz counts as a voice, so a stray estimate
// outside that range makes the frame unvoiced.
bool hasPitch(kestrane::dsp::YinPitchEstimator& yin, const std::vector<float>& samples, std::size_t start) {
    std::vector<std::int16_t> frame(2048);
    std::transform(samples.begin() + static_cast<std::ptrdiff_t>(start),
                   samples.begin() + static_cast<std::ptrdiff_t>(start + 2048), frame.begin(),
                   [](float v) { return static_cast<std::int16_t>(std::clamp(v, -1.0f, 1.0f) * 32767.0f); });
    const int pitch = yin.estimate(frame, rate);
    return pitch >= 40 && pitch <= 600;
}

// The input shifted, aligned with it.
std::vector<float> shiftedOutput(const std::vector<float>& input, float semitones, bool keepFormants) {
    constexpr std::size_t latency = 2048;
    auto* node = new VAudioNodePitchFFT();
    node->setParameter(VAudioNodePitchFFT::semitonesId, semitones);
    node->setParameter(VAudioNodePitchFFT::formantsId, keepFormants ? 1.0f : 0.0f);
    std::vector<float> padded = input;
    // Padding and trimming by the chain's lag keep the output as long as the input, which
    // octaveDown() relies on when it looks at the same frame in both.
    padded.resize(input.size() + latency, 0.0f);
    const std::vector<float> full = runMono(*spectralChain(node), padded);
    return {full.begin() + latency, full.end()};
}

OctaveDownMeasures octaveDown(const std::vector<float>& speech, bool keepFormants) {
    const std::vector<float> out = shiftedOutput(speech, -12.0f, keepFormants);

    OctaveDownMeasures measures{};
    std::vector<float> high = out;
    // Four second-order sections in a row fall off by about 48 dB per octave below 4.5 kHz, which
    // keeps the strong low band out of the measurement. Each pass builds a new filter, so it
    // starts with empty state.
    for (int section = 0; section < 4; ++section) {
        kestrane::dsp::BiquadFilter(4500.0f, 0.0f, 0.7071f, kestrane::dsp::HighPass, rate)
            .process(high.data(), high.size());
    }
    const double total = kestrane::dsp::testing::rms(out.data(), out.size());
    measures.highBandDb =
        20.0 * std::log10((kestrane::dsp::testing::rms(high.data(), high.size()) + 1e-9) / (total + 1e-9));
    // The small offset keeps the logarithm finite: complete silence reads -180 dB.
    measures.levelDb = 20.0 * std::log10(total + 1e-9);
    measures.clipped =
        static_cast<std::size_t>(std::count_if(out.begin(), out.end(), [](float v) { return std::fabs(v) >= 0.999f; }));
    kestrane::dsp::YinPitchEstimator yin(2048);
    std::size_t voiced = 0;
    std::size_t kept = 0;
    // Output frames are examined only where the input has a pitch at the same position, so a pitch
    // that appears out of nowhere does not raise the score.
    for (std::size_t start = 0; start + 2048 <= speech.size(); start += 1024) {
        if (hasPitch(yin, speech, start)) {
            ++voiced;
            kept += hasPitch(yin, out, start) ? 1 : 0;
        }
    }
    measures.voicedKept = voiced == 0 ? 0.0 : static_cast<double>(kept) / static_cast<double>(voiced);
    return measures;
}

// The suffix keeps the figures of the two shifts apart in the report, where a repeated key would
// overwrite the earlier value.
void recordMeasures(const OctaveDownMeasures& measures, const std::string& shift) {
    testing::Test::RecordProperty("high_band_db_" + shift, std::to_string(measures.highBandDb));
    testing::Test::RecordProperty("clipped_" + shift, std::to_string(measures.clipped));
    testing::Test::RecordProperty("voiced_kept_" + shift, std::to_string(measures.voicedKept));
    testing::Test::RecordProperty("level_db_" + shift, std::to_string(measures.levelDb));
}

TEST(FftPitchShifters, KeepingFormantsAnOctaveDownLiftsNoNoiseFloorAndDoesNotClip) {
    std::vector<float> speech = kestrane::testing::spokenPhrase(
        "Hello there, how are you doing today? I am fine, thank you.", static_cast<int>(rate), 0.2, 0.2, "en+f3");
    ASSERT_GT(speech.size(), 44100u) << "espeak-ng and sox are needed";
    // An octave down, output above 4.5 kHz stems from input above 9 kHz, which these eight
    // low-pass sections all but remove. A level found there afterwards was therefore added by the
    // processing.
    for (int section = 0; section < 8; ++section) {
        kestrane::dsp::BiquadFilter(3500.0f, 0.0f, 0.7071f, kestrane::dsp::LowPass, rate)
            .process(speech.data(), speech.size());
    }
    float peak = 0.0f;
    for (const float v : speech)
        peak = std::max(peak, std::fabs(v));
    for (float& v : speech)
        v *= 0.9f / peak;  // a loud speaker: full scale is near

    const OctaveDownMeasures plain = octaveDown(speech, false);
    const OctaveDownMeasures kept = octaveDown(speech, true);
    recordMeasures(plain, "plain");
    recordMeasures(kept, "formants");
    // Unlimited, the correction filled the empty band to about -52 dB of the whole and clipped 50 samples.
    EXPECT_LT(kept.highBandDb, std::min(plain.highBandDb + 30.0, -70.0));
    // Compared with the plain shift and not with 0, since with peaks at 0.9 the shift alone may
    // reach full scale.
    EXPECT_LE(kept.clipped, plain.clipped);
}

// A sung vowel: a 200 Hz sawtooth-like tone (harmonics falling as 1/n up to 20 kHz) with a 3 Hz vibrato of
// +-10 percent, through two formant peaks (700 Hz and 2.2 kHz, +12 dB), peaking at 0.3 (-10.5 dBFS).
std::vector<float> vibratoVowel(std::size_t frames) {
    std::vector<float> samples(frames);
    double phase = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double frequency =
            200.0 * (1.0 + 0.1 * std::sin(2.0 * std::numbers::pi * 3.0 * static_cast<double>(i) / rate));
        // phase counts cycles and is accumulated, so the moving frequency bends the wave without
        // jumps. Harmonic n simply runs at n times this phase.
        phase += frequency / rate;
        double value = 0.0;
        // Harmonics stop below 20 kHz, under half the sample rate, so none folds back. That makes
        // 99 of them at 200 Hz and 90 at 220 Hz, the top of the vibrato.
        for (int n = 1; n * frequency < 20000.0; ++n) {
            value += std::sin(2.0 * std::numbers::pi * n * phase) / n;
        }
        samples[i] = static_cast<float>(value);
    }
    for (const float centre : {700.0f, 2200.0f}) {
        kestrane::dsp::BiquadFilter(centre, 12.0f, 2.0f, kestrane::dsp::Peaking, rate)
            .process(samples.data(), samples.size());
    }
    // Scaled only after the filters, because their +12 dB peaks change the level by an amount that
    // depends on where the harmonics fall.
    float peak = 0.0f;
    for (const float v : samples)
        peak = std::max(peak, std::fabs(v));
    for (float& v : samples)
        v *= 0.3f / peak;
    return samples;
}

TEST(FftPitchShifters, KeepingFormantsAnOctaveDownAddsNoLoudness) {
    // Two seconds hold six full vibrato cycles, so the harmonics sweep back and forth across the
    // formant peaks.
    const std::vector<float> vowel = vibratoVowel(2 * static_cast<std::size_t>(rate));
    const OctaveDownMeasures plain = octaveDown(vowel, false);
    const OctaveDownMeasures kept = octaveDown(vowel, true);
    recordMeasures(plain, "plain");
    recordMeasures(kept, "formants");
    // The plain shift has to have headroom, or clipping with formants kept could not be put down
    // to the correction; the test ends here otherwise.
    ASSERT_EQ(plain.clipped, 0u);
    // Unlimited, the lifted upper partials reached full scale in 1994 samples, 5.7 dB above the plain shift.
    EXPECT_EQ(kept.clipped, 0u);
    // Half a decibel is about 6 % in amplitude.
    EXPECT_LE(kept.levelDb, plain.levelDb + 0.5);
}

// Up a fourth and a fifth, recorded speech (two prompts, a male and a female voice) keeps the plain shift's
// level with its formants kept: it came out 1.5 to 2.2 dB louder, with higher peaks.
TEST(FftPitchShifters, KeepingFormantsUpwardsKeepsThePlainShiftsLevel) {
    const std::pair<const char*, const char*> prompts[] = {
        {"The quick brown fox jumps over the lazy dog.", ""},
        {"Hello there, how are you doing today? I am fine, thank you.", "en+f3"},
    };
    for (const auto& [text, speaker] : prompts) {
        std::vector<float> speech = kestrane::testing::spokenPhrase(text, static_cast<int>(rate), 0.2, 0.2, speaker);
        ASSERT_GT(speech.size(), 44100u) << "espeak-ng and sox are needed";
        // Five semitones are a ratio of about 1.335, seven about 1.498.
        for (const float semitones : {5.0f, 7.0f}) {
            const std::vector<float> plain = shiftedOutput(speech, semitones, false);
            const std::vector<float> kept = shiftedOutput(speech, semitones, true);
            const double plainDb = 20.0 * std::log10(kestrane::dsp::testing::rms(plain.data(), plain.size()));
            const double keptDb = 20.0 * std::log10(kestrane::dsp::testing::rms(kept.data(), kept.size()));
            const std::string name =
                std::string(*speaker == '\0' ? "male" : "female") + "_" + std::to_string(static_cast<int>(semitones));
            RecordProperty("level_db_plain_" + name, std::to_string(plainDb));
            RecordProperty("level_db_formants_" + name, std::to_string(keptDb));
            // The limit works both ways: the correction may neither add nor take away more than
            // 0.5 dB.
            EXPECT_NEAR(keptDb, plainDb, 0.5) << name;
        }
    }
}

// An octave down, a recorded voice with its formants kept stays as much a voice as the plain shift leaves
// it: nearly as many of its voiced frames stay voiced, the harmonics-to-noise ratio over them stays close
// to the plain shift's, and the spectral envelope stays nearer the input's. Bin by bin, with an envelope
// that followed single harmonics, the formants kept 8-14 % of the voiced frames where the plain shift
// kept 47-60 %, 5-6 dB below its harmonics-to-noise ratio.
TEST(FftPitchShifters, KeepingFormantsAnOctaveDownKeepsARecordedVoiceVoiced) {
    for (const char* prompt : {"demo-congrats", "conf-usermenu-162"}) {
        SCOPED_TRACE(prompt);
        const std::vector<float> speech = kestrane::testing::recordedPrompt(prompt, static_cast<int>(rate));
        ASSERT_GT(speech.size(), 44100u) << "ffmpeg and asterisk-core-sounds-en-g722 are needed";
        // Both results come from the same recording and are scored against the unshifted input, so
        // they differ only in formant keeping.
        const auto octaveDownOf = [&](bool keepFormants) {
            return kestrane::testing::voiceQuality(speech, shiftedOutput(speech, -12.0f, keepFormants),
                                                   static_cast<int>(rate));
        };
        const kestrane::testing::VoiceQuality plain = octaveDownOf(false);
        const kestrane::testing::VoiceQuality kept = octaveDownOf(true);
        const std::string name(prompt);
        RecordProperty("voiced_kept_plain_" + name, std::to_string(plain.voicedKept));
        RecordProperty("voiced_kept_formants_" + name, std::to_string(kept.voicedKept));
        RecordProperty("hnr_db_plain_" + name, std::to_string(plain.harmonicsToNoiseDb));
        RecordProperty("hnr_db_formants_" + name, std::to_string(kept.harmonicsToNoiseDb));
        RecordProperty("envelope_db_plain_" + name, std::to_string(plain.envelopeDistanceDb));
        RecordProperty("envelope_db_formants_" + name, std::to_string(kept.envelopeDistanceDb));
        // With only a few voiced frames the averages below would be down to chance, so a poor
        // recording ends the test here.
        ASSERT_GT(plain.voicedFrames, 200);
        EXPECT_GE(kept.voicedKept, plain.voicedKept - 0.1);
        EXPECT_GE(kept.harmonicsToNoiseDb, plain.harmonicsToNoiseDb - 2.0);
        // The stricter of two limits counts: a plain distance of 2 dB would allow 1.8 but is held
        // to 1.7, while one of 1.5 dB allows 1.35.
        EXPECT_LT(kept.envelopeDistanceDb, std::min(0.9 * plain.envelopeDistanceDb, 1.7));
    }
}

// Two identical chains get the same tone, except that one has its block 20 filled with NaN,
// infinity or a huge value. Anything a chain carries from frame to frame could hold on to such a
// value, so the levels are compared again one second later.
TEST(FftPitchShifters, KeepingFormantsRecoversFromAHostileBlockWithinASecond) {
    const auto octaveDownKeepingFormants = [] {
        auto* node = new VAudioNodePitchFFT();
        node->setParameter(VAudioNodePitchFFT::semitonesId, -12.0f);
        node->setParameter(VAudioNodePitchFFT::formantsId, 1.0f);
        return spectralChain(node);
    };
    constexpr std::size_t block = 256;
    const std::vector<float> tone = harmonicTone(220.0, rate, 3 * static_cast<std::size_t>(rate));
    // -1e30 is finite, but its square overflows a float, so it can still turn into infinity once a
    // power is computed from it.
    for (const float hostile : {std::nanf(""), std::numeric_limits<float>::infinity(), -1e30f}) {
        SCOPED_TRACE(hostile);
        auto twin = octaveDownKeepingFormants();
        auto poisoned = octaveDownKeepingFormants();
        std::vector<float> twinOut;
        std::vector<float> poisonedOut;
        for (std::size_t start = 0; start + block <= tone.size(); start += block) {
            std::vector<float> clean(tone.begin() + static_cast<std::ptrdiff_t>(start),
                                     tone.begin() + static_cast<std::ptrdiff_t>(start + block));
            // Copied before the twin runs, because processMono() overwrites clean with its output.
            std::vector<float> input = start == 20 * block ? std::vector<float>(block, hostile) : clean;
            twin->processMono(clean.data(), block);
            poisoned->processMono(input.data(), block);
            twinOut.insert(twinOut.end(), clean.begin(), clean.end());
            poisonedOut.insert(poisonedOut.end(), input.begin(), input.end());
        }
        // From a second after the hostile block on, the output is what it would have been without it.
        const std::size_t recovered = 21 * block + static_cast<std::size_t>(rate);
        // The wait ends at 21 * 256 + 44100 = 49476 samples, out of roughly 132000 processed,
        // which leaves almost two seconds to measure.
        ASSERT_LT(recovered, poisonedOut.size());
        const std::vector<float> after(poisonedOut.begin() + static_cast<std::ptrdiff_t>(recovered), poisonedOut.end());
        // Checked before the level, since a single NaN would turn the whole RMS into NaN and hide
        // what went wrong.
        ASSERT_TRUE(std::all_of(after.begin(), after.end(), [](float v) { return std::isfinite(v); }));
        const double twinLevel = kestrane::dsp::testing::rms(twinOut.data() + recovered, after.size());
        // Levels are compared and not samples, with 10 % of slack, so a small lasting difference
        // in phase or gain is accepted.
        EXPECT_NEAR(kestrane::dsp::testing::rms(after.data(), after.size()), twinLevel, 0.1 * twinLevel);
    }
}

TEST(FftPitchShifters, FramesAllocateNothing) {
    auto* fixed = new FAudioNodePitchFFT();
    fixed->setParameter(FAudioNodePitchFFT::ratioId, 1.5f);
    auto* interval = new VAudioNodePitchFFT();
    interval->setParameter(VAudioNodePitchFFT::semitonesId, -3.0f);
    interval->setParameter(VAudioNodePitchFFT::formantsId, 1.0f);
    auto* variable = new VAudioNodeVariablePitchFFT();
    variable->setParameter(VAudioNodeVariablePitchFFT::formantsId, 1.0f);
    // Nodes, settings and buffers are made before the measured lambda, as setting up may allocate.
    // With 1024 points and overlap 8 the frames step by 128 samples, so a block of 256 brings two
    // new frames for all three shifters.
    auto tube = spectralChain(fixed, 1024, 8);
    tube->addChild(interval, -1);
    tube->addChild(variable, -1);
    std::vector<float> samples = harmonicTone(220.0, rate, 256);
    EXPECT_EQ(kestrane::testing::allocationsDuring([&] {
                  for (int block = 0; block < 40; ++block) {
                      // Steps of 5 Hz per block add up past the variable shifter's sensitivity
                      // every few blocks, so recomputing the ratio is measured as well. The
                      // pointer stays usable because the tube still holds the node.
                      variable->setParameter(VAudioNodeVariablePitchFFT::inputFrequencyId, 100.0f + 5.0f * block);
                      tube->processMono(samples.data(), samples.size());
                  }
              }),
              0u);
}

}  // namespace fft_pitch_shifters_test
