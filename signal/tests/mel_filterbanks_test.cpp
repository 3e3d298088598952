// The stored mel filterbanks, level ranges and A-weighting tables against the values they are known by.
#include "kestrane/signal/MelFilterbanks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace kestrane::signal;
using Id = MelFilterbankId;

namespace mel_filterbanks_test {

// A filterbank matrix stored bin by bin: the weights of one bin for all bands lie next to each
// other. With 93 bands, bin 2 of band 5 is element 2 * 93 + 5 = 191.
struct Bank {
    int fftSize;
    int bands;
    std::vector<float> weights;
    // The cast comes before the product so that the index is computed as std::size_t. Neither
    // index is checked: a band past the end would silently read from the next bin.
    float at(int bin, int band) const { return weights[static_cast<std::size_t>(bin) * bands + band]; }
};

// The id and fftSize must belong together, since nothing here compares them: the id gives only the
// band count, and fftSize gives the row count, 513 rows for 1024 points. The band count is passed
// on as the last argument, which makes it the row stride that at() relies on.
Bank written(Id id, int fftSize) {
    Bank bank{fftSize, melFilterbankBandCount(id), {}};
    // Starts from all zeros, so that a cell the writer leaves alone reads as "no weight" in the
    // tests below.
    bank.weights.assign(static_cast<std::size_t>(fftSize / 2 + 1) * bank.bands, 0.0f);
    writeMelFilterbank(id, bank.weights, bank.bands);
    return bank;
}

// Stored values are given to six or seven digits.
void expectStored(float actual, double expected, const std::string& where) {
    // The tolerance is relative, because the weights span several decades: 0.0506174 may be off by
    // about 1e-7, 3.048e-5 by only 6e-11. An expected value of zero would demand an exact match.
    EXPECT_NEAR(actual, expected, std::abs(expected) * 2e-6) << where;
}

// An exact match of size, rate, range and band count wins. Otherwise the size and rate alone pick
// a 10 Hz bank, whatever range and band count were asked for, and a pair without such a bank gives
// no value.
TEST(MelFilterbanks, SelectionTriesTheStoredKeysInOrder) {
    struct Case {
        int fftSize, rate;
        float low, high;
        int bands;
        std::optional<Id> expected;
    };
    // The 5-7000 Hz key belongs to 24000 Hz at 1024 points but to 32000 Hz at 2048. The nextafter
    // row shows that the limits are compared exactly: one float step above 7000 already misses the
    // key and lands on the fallback. The nullopt rows each break the size and rate pairing, even
    // where range and band count fit a stored bank.
    const Case cases[] = {
        {1024, 24000, 5.0f, 7000.0f, 150, Id::Slaney5To7000Bands150At1024},
        {2048, 32000, 5.0f, 7000.0f, 150, Id::Slaney5To7000Bands150At2048},
        {1024, 24000, 20.0f, 8000.0f, 128, Id::Kaldi20To8000Bands128At1024},
        {2048, 24000, 10.0f, 11666.0f, 93, Id::Slaney10To11666Bands93At2048},
        {2048, 24000, 20.0f, 8000.0f, 100, Id::Slaney10To11666Bands93At2048},
        {1024, 24000, 10.0f, 11666.0f, 93, Id::Slaney10To11666Bands93At1024},
        {1024, 24000, 5.0f, 7000.0f, 128, Id::Slaney10To11666Bands93At1024},   // falls through
        {1024, 24000, 20.0f, 8000.0f, 150, Id::Slaney10To11666Bands93At1024},  // falls through
        {1024, 24000, 5.0f, std::nextafter(7000.0f, 8000.0f), 150, Id::Slaney10To11666Bands93At1024},
        {2048, 32000, 10.0f, 15200.0f, 100, Id::Slaney10To15200Bands100At2048},
        {2048, 32000, 20.0f, 8000.0f, 128, Id::Slaney10To15200Bands100At2048},
        {1024, 32000, 10.0f, 15200.0f, 100, std::nullopt},
        {2048, 44100, 10.0f, 15200.0f, 100, std::nullopt},
        {1024, 44100, 5.0f, 7000.0f, 150, std::nullopt},
        {512, 24000, 10.0f, 11666.0f, 93, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(selectMelFilterbank(c.fftSize, c.rate, c.low, c.high, c.bands), c.expected)
            << c.fftSize << " points at " << c.rate << " Hz, " << c.low << "-" << c.high << " Hz, " << c.bands;
    }
}

// The count and the outermost bins catch a shifted, truncated or padded table; the single weights
// catch wrong values inside it.
TEST(MelFilterbanks, EachFilterbankHasItsWeightCountBinsAndTellingWeights) {
    struct Weight {
        int bin, band;
        double value;
    };
    struct Case {
        Id id;
        int fftSize;
        int nonzero, firstBin, lastBin;
        std::vector<Weight> telling;
    };
    // Some entries can be checked against each other. Bin 298 at 24000 / 1024 Hz per bin and bin
    // 447 at 32000 / 2048 are both 6984.375 Hz, hence the same last weight 8.47731e-4. In the
    // Kaldi bank the two bands sharing a bin add up to 1, as 0.1028 + 0.8972 at bin 2, so its
    // triangles peak near 1 while the Slaney weights stay far smaller.
    const std::vector<Case> cases = {
        {Id::Slaney5To7000Bands150At1024,
         1024,
         589,
         1,
         298,
         {{1, 0, 0.0506174},
          {2, 1, 0.0422267},
          {2, 2, 0.0101694},
          {3, 2, 0.0302787},
          {288, 149, 0.0011177},
          {293, 149, 0.00720571},
          {298, 149, 8.47731e-4},
          {23, 27, 0.0514942},
          {156, 118, 3.048e-5}}},
        {Id::Slaney5To7000Bands150At2048,
         2048,
         885,
         1,
         447,
         {{1, 0, 0.0291693},
          {2, 0, 0.0327267},
          {4, 2, 0.0517267},
          {431, 149, 2.53119e-4},
          {439, 149, 0.00716977},
          {447, 149, 8.47731e-4}}},
        {Id::Kaldi20To8000Bands128At1024,
         1024,
         674,
         1,
         341,
         {{1, 0, 0.2466},
          {2, 0, 0.1028},
          {2, 1, 0.8972},
          {328, 127, 0.1063},
          {334, 127, 0.9670},
          {341, 127, 0.0465},
          {117, 80, 0.9987},
          {117, 79, 0.0013},
          // the four that lie at a rounding tie
          {108, 76, 0.2750},
          {108, 77, 0.7250},
          {120, 81, 0.9545},
          {120, 82, 0.0455}}},
        {Id::Slaney10To11666Bands93At2048,
         2048,
         1951,
         1,
         995,
         {{1, 0, 1.335515e-3},
          {4, 0, 0.02709754},
          {6, 0, 8.885962e-3},
          {59, 18, 0.02771745},
          {475, 72, 6.989277e-7},
          {959, 92, 2.380159e-3},
          {995, 92, 3.315206e-5}}},
        {Id::Slaney10To11666Bands93At1024,
         1024,
         975,
         1,
         497,
         {{1, 0, 0.0104413},
          {2, 0, 0.02709754},
          {3, 0, 8.885962e-3},
          {5, 2, 0.02753719},
          {462, 90, 3.842408e-5},
          {463, 92, 1.035865e-4},
          {480, 92, 2.360001e-3},
          {497, 92, 9.963346e-5}}},
        {Id::Slaney10To15200Bands100At2048,
         2048,
         1907,
         1,
         972,
         {{1, 0, 4.357605e-3},
          {2, 0, 0.01646207},
          {3, 0, 0.02709982},
          {4, 0, 0.01499536},
          {5, 0, 2.890899e-3},
          {42, 17, 0.02747653},
          {276, 65, 1.281762e-6},
          {904, 99, 3.686044e-5},
          {937, 99, 1.819758e-3},
          {972, 99, 4.16496e-5}}},
    };
    for (const Case& c : cases) {
        const Bank bank = written(c.id, c.fftSize);
        // Both limits start outside the valid bins, so a bank without a single weight fails the
        // bin checks as well as the count.
        int nonzero = 0, first = bank.fftSize, last = -1;
        for (int k = 0; k <= c.fftSize / 2; ++k) {
            for (int b = 0; b < bank.bands; ++b) {
                // Compared with exact zero on purpose: a threshold would lose real weights as
                // small as 6.989277e-7 and change the count.
                if (bank.at(k, b) == 0.0f)
                    continue;
                EXPECT_GT(bank.at(k, b), 0.0f);
                ++nonzero;
                first = std::min(first, k);
                last = std::max(last, k);
            }
        }
        // The printed number is the enumerator's value plus one, so value 0 is reported as
        // filterbank 1.
        const std::string name = "filterbank " + std::to_string(static_cast<int>(c.id) + 1);
        EXPECT_EQ(nonzero, c.nonzero) << name;
        EXPECT_EQ(first, c.firstBin) << name;
        EXPECT_EQ(last, c.lastBin) << name;
        for (const Weight& w : c.telling) {
            expectStored(bank.at(w.bin, w.band), w.value,
                         name + " bin " + std::to_string(w.bin) + " band " + std::to_string(w.band));
        }
    }
}

// At one sample rate, bin k of 1024 points and bin 2k of 2048 points are the same frequency, so
// the rows must be equal bit for bit, up to row 512 against row 1024.
TEST(MelFilterbanks, SlaneyBandsHaveUnitAreaAndTheHalfSizeBankIsEveryOtherRow) {
    const Bank small = written(Id::Slaney10To11666Bands93At1024, 1024);
    const Bank large = written(Id::Slaney10To11666Bands93At2048, 2048);
    for (int k = 0; k <= 512; ++k) {
        for (int b = 0; b < 93; ++b)
            ASSERT_EQ(small.at(k, b), large.at(2 * k, b)) << k << " " << b;
    }
    double sum = 0.0;
    for (int k = 0; k <= 512; ++k)
        sum += small.at(k, 80);
    // Unit area means that the weights times the bin width of 24000 / 1024 Hz sum to 1, so the
    // bare sum is 1024 / 24000, about 0.0427. The one percent allows for a triangle that is only
    // sampled at the bins.
    EXPECT_NEAR(sum, 1024.0 / 24000.0, 1024.0 / 24000.0 * 0.01);
    // The edge lies exactly on bin 448 of the 2048-point 5-7000 Hz bank, which therefore carries nothing.
    const Bank edge = written(Id::Slaney5To7000Bands150At2048, 2048);
    // Bin 448 * 32000 / 2048 is 7000 Hz, where the last triangle has come down to zero. This
    // agrees with 447 as the last bin in the table above; a rounding residue here would make it
    // 448.
    for (int b = 0; b < 150; ++b)
        EXPECT_EQ(edge.at(448, b), 0.0f);
}

TEST(MelFilterbanks, AWeightingTablesHoldTheirTellingEntries) {
    const auto at24k = aWeightingGains(24000);
    // Entry 0 is a tiny positive 1e-8 rather than zero, and the relative tolerance checks even
    // that value closely.
    const std::pair<int, double> telling24k[] = {{0, 1e-8},       {1, 2.301147e-5}, {2, 7.132477e-4}, {10, 0.1180285},
                                                 {100, 1.338034}, {107, 1.339997},  {256, 1.011622},  {512, 0.4074713}};
    for (const auto& [bin, value] : telling24k)
        expectStored(at24k[bin], value, "24 kHz entry " + std::to_string(bin));
    // The loop shows that gains above one occur only from entry 43 to 259; the count of 217 then
    // shows that none in between is missing. Entry 107 must be the maximum, though ties would
    // pass.
    int aboveOne = 0;
    for (int k = 0; k < aWeightingEntries; ++k) {
        EXPECT_LE(at24k[k], at24k[107]);
        if (at24k[k] > 1.0f) {
            ++aboveOne;
            EXPECT_TRUE(k >= 43 && k <= 259) << k;
        }
    }
    EXPECT_EQ(aboveOne, 259 - 43 + 1);

    const auto at32k = aWeightingGains(32000);
    const std::pair<int, double> telling32k[] = {{0, 1e-8},       {1, 1.07067e-4}, {2, 0.00231384}, {3, 0.00987519},
                                                 {10, 0.213296},  {80, 1.34008},   {100, 1.32034},  {256, 0.768368},
                                                 {511, 0.214818}, {512, 0.213761}};
    for (const auto& [bin, value] : telling32k)
        expectStored(at32k[bin], value, "32 kHz entry " + std::to_string(bin));
    // Comparing the two conditions tests both directions at each entry, so no separate count is
    // needed here.
    for (int k = 0; k < aWeightingEntries; ++k)
        EXPECT_EQ(at32k[k] > 1.0f, k >= 32 && k <= 195) << k;
    // Equal pointers, not just equal values: 44100 Hz is served from the very table used for 32000
    // Hz.
    EXPECT_EQ(aWeightingGains(44100).data(), at32k.data());
}

// The sizes 93 and 100 are the band counts of the 10-11666 Hz and 10-15200 Hz banks, giving one
// pair per band.
TEST(MelFilterbanks, LevelRangesExistAtTwentyFourAndThirtyTwoKilohertzOnly) {
    const auto at24k = melBandRanges(24000);
    ASSERT_EQ(at24k.size(), 93u);
    EXPECT_EQ(at24k[0], std::make_pair(-140.0f, -27.63577f));
    EXPECT_EQ(at24k[92], std::make_pair(-140.0f, -49.62681f));
    const auto at32k = melBandRanges(32000);
    ASSERT_EQ(at32k.size(), 100u);
    // Bands 80 to 90 repeat the ranges of bands 0 to 10, and the next loop does the same for 93 to
    // 97 and 13 to 17. Bands 91 and 92 are left out of the comparison.
    for (int b = 0; b <= 10; ++b)
        EXPECT_EQ(at32k[80 + b], at32k[b]) << b;
    for (int b = 13; b <= 17; ++b)
        EXPECT_EQ(at32k[80 + b], at32k[b]) << b;
    EXPECT_EQ(at32k[99].second, -31.80067f);
    // An unknown rate gives an empty result here, unlike the A-weighting lookup, which answers
    // 44100 Hz with its 32000 Hz table.
    EXPECT_TRUE(melBandRanges(44100).empty());
}

}  // namespace mel_filterbanks_test
