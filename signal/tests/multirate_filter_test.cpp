/*
 * Checks the decimating filters that create() picks for a factor and an input rate, from their
 * coefficients through to their output. The coefficients are measured against a table of expected
 * responses, then impulses, constants and noise are run through process(). A filter keeps its past
 * samples and any incomplete group between calls, so the tests make a new one where a clean start
 * matters. The two namespaces must give nearly the same output.
 */
#include "kestrane/signal/MultirateFilter.hpp"

#include "../tools/FilterResponse.hpp"
#include "RandomSignal.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace kestrane::signal;
using kestrane::signal::design::measureResponse;

namespace multirate_filter_test {

// A row of the filter set: its size and delays, and the response its coefficients must show, with the
// precision the row gives (frequencies are fractions of the input rate).
struct Row {
    double rate;
    int factor;
    int taps;
    // Half the tap count in most rows, but 104 for 222 taps and 274 for 579, so it cannot be
    // derived from the size.
    int delay;
    double dcGain;
    double flatTo;
    double minus6;
    double stopFrom;
    // The resolution of the row's frequencies; half of it is the tolerance in the checks.
    double precision;
};

const std::vector<Row> rows{
    {11025, 2, 46, 23, 0.985, 0.146, 0.165, 0.224, 0.001},      {11025, 4, 58, 29, 0.983, 0.036, 0.052, 0.102, 0.001},
    {22050, 2, 12, 6, 1.001, 0.314, 0.377, 0.488, 0.001},       {24000, 4, 92, 46, 1.005, 0.072, 0.083, 0.112, 0.001},
    {32000, 8, 106, 53, 1.016, 0.017, 0.026, 0.052, 0.001},     {44100, 2, 12, 6, 1.001, 0.314, 0.377, 0.488, 0.001},
    {48000, 4, 110, 55, 0.999, 0.078, 0.088, 0.115, 0.001},     {44100, 8, 222, 104, 0.999, 0.039, 0.044, 0.057, 0.001},
    {48000, 16, 579, 274, 1.040, 0.009, 0.0105, 0.014, 0.0005},
};

// Each filter's measured response against its row: DC gain, flat (-1 dB) at least to the row's edge, -6 dB
// at the row's point, 60 dB down from the row's frequency on.
TEST(MultirateFilter, EachFilterMatchesItsTableRow) {
    for (const Row& row : rows) {
        const auto filter = LuTransRT::CPolyphaseMultiRateProcessing::create(row.factor, row.rate);
        ASSERT_NE(filter, nullptr) << row.rate << " / " << row.factor;
        EXPECT_EQ(filter->taps(), row.taps);
        EXPECT_EQ(filter->delay(), row.delay);
        // Integer division, which drops a remainder: 579 taps at factor 16 give 36 per phase with
        // 3 left over.
        EXPECT_EQ(filter->tapsPerPhase(), row.taps / row.factor);
        const auto taps = filter->coefficients();
        // Mirrored coefficients give the filter linear phase, the same delay at all frequencies.
        // They are compared exactly, without a tolerance.
        for (int i = 0; i < row.taps; ++i)
            ASSERT_EQ(taps[i], taps[row.taps - 1 - i]) << "symmetric";
        // The measurement gets a fiftieth of the row's precision, far finer than the half
        // precision allowed below.
        const auto response = measureResponse(taps, row.precision / 50.0);
        SCOPED_TRACE(testing::Message() << row.taps << " taps: " << response.dcGain << " " << response.flatTo << " "
                                        << response.minus6 << " " << response.stopFrom);
        EXPECT_NEAR(response.dcGain, row.dcGain, 0.0006);
        // The flat and stop edges are bounds, so a filter that is flat further up or stops earlier
        // passes. Only the -6 dB point is held from both sides.
        EXPECT_GE(response.flatTo, row.flatTo - row.precision / 2);
        EXPECT_NEAR(response.minus6, row.minus6, row.precision / 2);
        EXPECT_LE(response.stopFrom, row.stopFrom + row.precision / 2);
    }
    // Neither pair has a row of its own, yet both are accepted. The group delays are the centres
    // of the two longest filters, (222 - 1) / 2 rounded down to 110 and (579 - 1) / 2 = 289, and
    // differ from their delay() values of 104 and 274.
    const auto eight = LuF0RT::CPolyphaseMultiRateProcessing::create(8, 48000);
    EXPECT_EQ(eight->groupDelay(), 110);
    EXPECT_EQ(eight->passbandEdge(), 1500.0f);
    EXPECT_EQ(LuF0RT::CPolyphaseMultiRateProcessing::create(16, 44100)->groupDelay(), 289);
}

// A factor or rate that cannot be served gives a null pointer, so callers have to test the result
// before using it.
TEST(MultirateFilter, RefusesWhatTheTableLacks) {
    EXPECT_EQ(LuTransRT::CPolyphaseMultiRateProcessing::create(0, 44100), nullptr);
    EXPECT_EQ(LuTransRT::CPolyphaseMultiRateProcessing::create(3, 44100), nullptr);
    EXPECT_EQ(LuTransRT::CPolyphaseMultiRateProcessing::create(16, 11025), nullptr);
    EXPECT_EQ(LuTransRT::CPolyphaseMultiRateProcessing::create(2, 16000), nullptr);
    EXPECT_EQ(LuTransRT::CPolyphaseMultiRateProcessing::create(2, -44100), nullptr);
    // Factor 1 needs no filter: it is accepted at an arbitrary rate and hands the samples through
    // unchanged.
    const auto through = LuTransRT::CPolyphaseMultiRateProcessing::create(1, 12345);
    ASSERT_NE(through, nullptr);
    const std::vector<float> input{0.5f, -1.0f, 2.0f};
    std::vector<float> output(3);
    EXPECT_EQ(through->process(3, input.data(), output.data()), 3);
    EXPECT_EQ(output, input);
}

// An output is made after every second input, so output k is the first to see sample 2k + 1 and
// the impulse at sample 0 meets coefficient 2k + 1. Twelve taps have six odd coefficients, then
// only zeros follow. The six sum to about 0.5004, half the DC gain of 1.001.
TEST(MultirateFilter, TheTwelveTapFilterAnswersAnImpulseWithItsOddCoefficients) {
    const auto filter = LuTransRT::CPolyphaseMultiRateProcessing::create(2, 44100);
    std::vector<float> input(20, 0.0f);
    input[0] = 1.0f;
    std::vector<float> output(10);
    ASSERT_EQ(filter->process(20, input.data(), output.data()), 10);
    EXPECT_EQ(output, (std::vector<float>{-0.0254786f, -0.0349876f, 0.58224f, -0.0749392f, 0.0467538f, 0.00681792f, 0,
                                          0, 0, 0}));
}

// Ten samples at factor 4 give two outputs and leave two samples waiting; two more complete the
// third group. The split must not change a single bit of the result.
TEST(MultirateFilter, GatheredSamplesCarryOverBetweenBlocks) {
    const auto filter = LuTransRT::CPolyphaseMultiRateProcessing::create(4, 44100);
    const std::vector<float> input = randomValues(12, 2);
    std::vector<float> output(4);
    EXPECT_EQ(filter->process(10, input.data(), output.data()), 2);
    EXPECT_EQ(filter->gathered(), 2);
    EXPECT_EQ(filter->process(2, input.data() + 10, output.data() + 2), 1);
    // The same samples in one block give the same outputs.
    const auto whole = LuTransRT::CPolyphaseMultiRateProcessing::create(4, 44100);
    std::vector<float> together(3);
    ASSERT_EQ(whole->process(12, input.data(), together.data()), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(output[i], together[i]);
}

TEST(MultirateFilter, AConstantSettlesAtTheDcGainAndTheNamespacesAgree) {
    for (const Row& row : rows) {
        auto trans = LuTransRT::CPolyphaseMultiRateProcessing::create(row.factor, row.rate);
        auto f0 = LuF0RT::CPolyphaseMultiRateProcessing::create(row.factor, row.rate);
        // Twice the filter's length in ones fills its whole history, so the last output is the sum
        // of all coefficients, which is the DC gain.
        const std::vector<float> ones(2 * row.taps, 1.0f);
        std::vector<float> settled(ones.size());
        const int count = trans->process(int(ones.size()), ones.data(), settled.data());
        EXPECT_NEAR(settled[count - 1], row.dcGain, 0.0006) << row.taps;
        const std::vector<float> noise = randomValues(4000, 6);
        std::vector<float> a(4000), b(4000);
        // The first filter still holds ones in its history and has to be replaced before the
        // noise; the other one has not been run yet.
        trans = LuTransRT::CPolyphaseMultiRateProcessing::create(row.factor, row.rate);
        const int written = trans->process(4000, noise.data(), a.data());
        ASSERT_EQ(f0->process(4000, noise.data(), b.data()), written);
        for (int i = 0; i < written; ++i)
            ASSERT_NEAR(a[i], b[i], 1e-6f) << row.taps << " " << i;
    }
}

}  // namespace multirate_filter_test
