// The F0 calculators on band-limited pulse trains and speech, beside the engine's classic YIN estimator
// on the same input, and the neural calculator's blending on a network whose answer the test sets.
#include "kestrane/signal/F0Calculators.hpp"

#include "kestrane/dsp/YinPitchEstimator.hpp"
#include "kestrane/signal/DnnF0BuiltInWeights.hpp"

#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"

#include "PulseTrain.hpp"
#include "ReferencePitch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace kestrane::signal;

namespace f0_calculators_test {

// Feeds signals to the two F0 calculators in consecutive 256-sample blocks and checks the
// confidence and pitch that each call returns. Helpers gather the voiced pitches of a whole
// signal, which the tests then compare with a known fundamental or a reference in cents, so one
// tolerance serves 80 Hz and 800 Hz alike. The calculators carry state from block to block, so a
// signal must be fed in order from its start. The blending tests swap in weights whose output does
// not depend on the sound, which leaves only decoding and blending to check.
constexpr int block = 256;

double centsBetween(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

// The voiced estimates of a SAC calculator over the signal, in Hz, after the first `settle` samples.
std::vector<double> sacVoiced(const std::vector<float>& signal, int rate, std::size_t settle) {
    F0Calculator_SAC<F0ConfigHz> calculator(rate, block);
    std::vector<double> voiced;
    // A tail shorter than one block is dropped, because compute reads a whole block from the
    // pointer.
    for (std::size_t at = 0; at + block <= signal.size(); at += block) {
        const auto [confidence, f0] = calculator.compute(signal.data() + at);
        // Blocks before `settle` are still computed, since they build up the calculator's state;
        // only their answers are left out.
        if (at >= settle && confidence == 1.0f)
            voiced.push_back(f0);
    }
    return voiced;
}

// The classic YIN estimator of the engine on 2048-sample frames every 256 samples.
std::vector<double> yinVoiced(const std::vector<float>& signal, int rate, std::size_t settle) {
    constexpr int frame = 2048;
    kestrane::dsp::YinPitchEstimator yin(frame);
    std::vector<std::int16_t> samples(frame);
    std::vector<double> voiced;
    // Successive frames overlap by 2048 − 256 = 1792 samples, so this yields about one estimate
    // per block, as the SAC helper does.
    for (std::size_t at = settle; at + frame <= signal.size(); at += block) {
        // The clamp must come before the conversion: a float outside the range of int16_t has no
        // defined result when cast. Full scale maps to ±32767.
        for (int i = 0; i < frame; ++i)
            samples[i] = static_cast<std::int16_t>(std::clamp(signal[at + i], -1.0f, 1.0f) * 32767.0f);
        const int hz = yin.estimate(samples, static_cast<float>(rate));
        // Zero or less counts as no pitch and must not reach centsBetween, whose logarithm needs a
        // positive value.
        if (hz > 0)
            voiced.push_back(hz);
    }
    return voiced;
}

double median(std::vector<double> values) {
    // Needs at least one value, so callers assert the size first. Only the middle element is put
    // in its place, which is enough here; with an even count it is the upper of the two middle
    // ones. The vector is taken by value, so the caller's order survives.
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// A network whose answer is fixed: every layer but the last missing (zeros), the last one's biases the
// pitch code and unvoicing score given here.
std::vector<std::byte> fixedAnswer(float pitchCode, float unvoicing) {
    DnnF0LayerBlobWriter writer;
    writer.addLayer("enc_out2", 2);
    // The weight tensor has 1 × 120 × 2 = 240 zeros, so whatever the 120 inputs are, the two
    // outputs are just the biases.
    writer.addTensor({1, 120, 2}, std::vector<float>(240, 0.0f));
    writer.addTensor({2}, {pitchCode, unvoicing});
    return writer.bytes();
}

// The pitch code the network answers for `hz`.
float codeFor(double hz) { return static_cast<float>((std::log2(hz / 440.0) + 3.0666434) / (4.3755121 * 0.5) - 1.0); }

// The fundamentals are off the whole hertz so the YIN estimator's truncation to whole hertz costs at most
// 11 cents at the lowest.
TEST(F0Calculators, SacAndTheClassicEstimatorAreWithinTwentyCentsOnPulseTrainsFrom80To800Hz) {
    for (const int rate : {44100, 48000}) {
        // At exactly 80 Hz, an estimate of 79.9 would be cut to 79, about 22 cents flat and over
        // the limit. With 82.5 the cut to 82 costs 10.5 cents.
        for (const double hz : {82.5, 110.5, 164.5, 220.5, 330.5, 440.5, 600.5, 790.5}) {
            const auto voice = steadyPulseTrain(rate, rate, hz);
            const auto sac = sacVoiced(voice, rate, rate / 4);
            // Without this count a calculator that reported almost nothing would pass the loop
            // below. For 44100 samples it is (44100 − 11025) / 256 = 129, then 129 × 8 / 10 = 103,
            // so more than 103 blocks must be voiced.
            ASSERT_GT(sac.size(), (voice.size() - rate / 4) / block * 8 / 10) << hz << " Hz at " << rate;
            for (const double f0 : sac)
                ASSERT_NEAR(centsBetween(f0, hz), 0.0, 20.0) << "SAC, " << hz << " Hz at " << rate;
            const auto yin = yinVoiced(voice, rate, 0);
            ASSERT_FALSE(yin.empty());
            for (const double f0 : yin)
                ASSERT_NEAR(centsBetween(f0, hz), 0.0, 20.0) << "YIN, " << hz << " Hz at " << rate;
        }
    }
}

TEST(F0Calculators, SacAndTheClassicEstimatorHearTheSpeakingPitchWithinTwentyCents) {
    constexpr int rate = 48000;
    const auto speech = kestrane::testing::spokenPhrase("the quick brown fox jumps over the lazy dog", rate, 0.3, 0.3);
    if (speech.empty())
        GTEST_SKIP() << "espeak-ng or sox missing";
    const double reference = medianYinPitch(speech, rate);
    // Also keeps a zero reference out of the division in centsBetween.
    ASSERT_GT(reference, 60.0);
    const auto sac = sacVoiced(speech, rate, 0);
    ASSERT_GT(sac.size(), 50u);
    EXPECT_NEAR(centsBetween(median(sac), reference), 0.0, 20.0) << "reference " << reference;
    const auto yin = yinVoiced(speech, rate, 0);
    ASSERT_GT(yin.size(), 50u);
    // Its whole hertz are truncated: the pitch lies half a hertz above them on average.
    EXPECT_NEAR(centsBetween(median(yin) + 0.5, reference), 0.0, 20.0) << "reference " << reference;
}

TEST(F0Calculators, SacAnswersInOctavesFrom440AndRepeatsItsLastPitchWhenUnvoiced) {
    constexpr int rate = 48000;
    F0Calculator_SAC<F0ConfigHz> hz(rate, block);
    const std::vector<float> silence(block, 0.0f);
    // Nothing voiced has been heard yet, so there is no pitch to repeat and both values are 0.
    const auto [quietConfidence, quietF0] = hz.compute(silence.data());
    EXPECT_EQ(quietConfidence, 0.0f);
    EXPECT_EQ(quietF0, 0.0f);
    EXPECT_GT(hz.latency, 0);

    F0Calculator_SAC<F0ConfigCents> octaves(rate, block);
    const auto voice = steadyPulseTrain(rate / 2, rate, 220.0);
    std::pair<float, float> last{0.0f, 0.0f};
    for (std::size_t at = 0; at + block <= voice.size(); at += block)
        last = octaves.compute(voice.data() + at);
    EXPECT_EQ(last.first, 1.0f);
    // 220 Hz is log2(220 / 440) = −1 octave; the tolerance is 20 cents written in octaves.
    EXPECT_NEAR(last.second, -1.0f, 20.0 / 1200.0);
    std::pair<float, float> after{};
    // 200 blocks are 51200 samples, over a second at 48 kHz, so the tone still inside the
    // calculator's delay has run out before the check.
    for (int i = 0; i < 200; ++i)
        after = octaves.compute(silence.data());
    EXPECT_EQ(after.first, 0.0f);
    EXPECT_NEAR(after.second, -1.0f, 20.0 / 1200.0) << "the last voiced pitch stays";
}

TEST(F0Calculators, TheNeuralCalculatorRunsOnTheBuiltInWeightsAtEveryRate) {
    const auto speech = kestrane::testing::spokenPhrase("pitch from a network", 44100, 0.1, 0.1);
    for (const int rate : {16000, 24000, 44100, 48000}) {
        F0Calculator_DNN<F0ConfigCents> calculator(rate, block, {}, false);
        // A runtime configured the same way gives the latency that the calculator has to report.
        DnnF0Runtime runtime;
        ASSERT_EQ(runtime.Configure(rate, block, block, ""), 0);
        EXPECT_EQ(calculator.latency, runtime.GetLatencySamples());
        // The pitch climbs 1 Hz every 64 samples from 80 Hz and would wrap after 799 Hz, at sample
        // 46080. Only the 48 kHz run is long enough to reach the jump back.
        auto input = pulseTrain(rate, rate, [](int i) { return 80.0 + (i / 64) % 720; });
        // The phrase was made at 44100 Hz and would be off pitch at another rate. If it is empty,
        // the insert adds nothing and the sweep alone is checked.
        if (rate == 44100)
            input.insert(input.end(), speech.begin(), speech.end());
        for (std::size_t at = 0; at + block <= input.size(); at += block) {
            const auto [confidence, octaves] = calculator.compute(input.data() + at);
            ASSERT_TRUE(std::isfinite(confidence) && std::isfinite(octaves)) << rate << " at " << at;
            ASSERT_GE(confidence, 0.0f);
        }
    }
}

TEST(F0Calculators, TheNeuralCalculatorBlendsUnsureEstimatesWithTheLastSureOne) {
    constexpr int rate = 24000;
    const auto voice = steadyPulseTrain(rate / 4, rate, 200.0);
    // Returns the answer to the last whole block. The parameter is auto& because the calculators
    // differ in type between Hz and cents.
    const auto settled = [&](auto& calculator) {
        std::pair<float, float> last{};
        for (std::size_t at = 0; at + block <= voice.size(); at += block)
            last = calculator.compute(voice.data() + at);
        return last;
    };
    // Checks that codeFor inverts the runtime's decoder: 200 Hz gives (−1.1375 + 3.0666) / 2.1878
    // − 1, about −0.118. Later checks compare with this decoded value instead of 200, so float
    // rounding in the code does not count against them.
    const float at200 = DnnF0Runtime::decodeF0(codeFor(200.0), 0);
    ASSERT_NEAR(at200, 200.0f, 0.01f);

    // Confidence 0.5 with no sure estimate yet: half of the estimate.
    F0Calculator_DNN<F0ConfigHz> unsure(rate, block, {}, false, fixedAnswer(codeFor(200.0), 0.02f));
    const auto [halfConfidence, blended] = settled(unsure);
    EXPECT_FLOAT_EQ(halfConfidence, 0.5f);
    EXPECT_FLOAT_EQ(blended, 0.5f * at200);

    // The same score as above, but with the last flag set the estimate comes back whole instead of
    // halved.
    F0Calculator_DNN<F0ConfigHz> forced(rate, block, {}, true, fixedAnswer(codeFor(200.0), 0.02f));
    EXPECT_FLOAT_EQ(settled(forced).second, at200);

    // The scores used here fit confidence = 1 − 25 × score: 0.02 gives 0.5, 0.0119 gives 0.7025
    // and 0.004 gives 0.9. At 0.7025 the pitch is returned unblended, so the border of a sure
    // estimate lies above 0.5 and no higher than 0.7025.
    F0Calculator_DNN<F0ConfigHz> sure(rate, block, {}, false, fixedAnswer(codeFor(200.0), 0.0119f));
    const auto [sureConfidence, sureF0] = settled(sure);
    EXPECT_NEAR(sureConfidence, 0.7025f, 1e-5f);
    EXPECT_FLOAT_EQ(sureF0, at200);

    // 1200 cents above 440 Hz at confidence 0.9: one octave.
    F0Calculator_DNN<F0ConfigCents> octave(rate, block, {}, false, fixedAnswer(codeFor(880.0), 0.004f));
    const auto [octaveConfidence, octaves] = settled(octave);
    EXPECT_NEAR(octaveConfidence, 0.9f, 1e-5f);
    EXPECT_NEAR(octaves, 1.0f, 1e-4f);
}

TEST(F0Calculators, TheNeuralCalculatorRefusesAModelPathAndMisfittingWeights) {
    try {
        F0Calculator_DNN<F0ConfigHz> calculator(48000, block, "voices/pitch.model", false);
        FAIL() << "a model path was accepted";
    } catch (const std::runtime_error& error) {
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(std::string(error.what()).rfind("luDNNF0RT.Configure returned error code -1", 0), 0u) << error.what();
    }
    DnnF0LayerBlobWriter writer;
    writer.addLayer("enc_out1", 2);
    // The tensors agree with each other, 100 × 120 = 12000 weights and 120 biases, so it is the
    // network's expected size that they fail.
    writer.addTensor({1, 100, 120}, std::vector<float>(12000, 0.0f));
    writer.addTensor({120}, std::vector<float>(120, 0.0f));
    try {
        F0Calculator_DNN<F0ConfigHz> calculator(48000, block, {}, false, writer.bytes());
        FAIL() << "misfitting weights were accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("error code -2: ERROR: wrong size for layer enc_out1"),
                  std::string::npos)
            << error.what();
    }
}

TEST(F0Calculators, ALongerSpanIsReadFromItsLastFrame) {
    constexpr int rate = 48000;
    const auto voice = steadyPulseTrain(rate / 2, rate, 150.0);
    F0Calculator_SAC<F0ConfigHz> plain(rate, block), spanning(rate, block);
    spanning.inputSize = 3 * block;
    // The first two blocks hold 0.9 throughout, so reading from anywhere but the last block would
    // change the answers.
    std::vector<float> span(3 * block, 0.9f);
    for (std::size_t at = 0; at + block <= voice.size(); at += block) {
        std::copy_n(voice.begin() + static_cast<std::ptrdiff_t>(at), block, span.begin() + 2 * block);
        // Exact equality is right here, as both calculators see the same samples in the same
        // order.
        ASSERT_EQ(plain.compute(voice.data() + at), spanning.compute(span.data())) << at;
    }
}

TEST(F0Calculators, ComputeAllocatesNothing) {
    constexpr int rate = 44100;
    F0Calculator_SAC<F0ConfigCents> sac(rate, block);
    F0Calculator_DNN<F0ConfigCents> dnn(rate, block, {}, false);
    const auto voice = steadyPulseTrain(rate / 2, rate, 140.0);
    // Construction and the test signal stay outside the counted section, since they may allocate.
    EXPECT_EQ(kestrane::testing::allocationsDuring([&] {
                  for (std::size_t at = 0; at + block <= voice.size(); at += block) {
                      sac.compute(voice.data() + at);
                      dnn.compute(voice.data() + at);
                  }
              }),
              0u);
}

}  // namespace f0_calculators_test
