/*
 * Rebuilds a fixed set of mel filterbank matrices from formulas, reproducing the rounding of
 * stored tables, and supplies level ranges per band and A-weighting gains per frequency bin. A
 * request is mapped to an id by selectMelFilterbank, melFilterbankBandCount tells how many bands
 * that id has, and writeMelFilterbank fills the matrix through writeSlaney or writeKaldi. The
 * matrix holds one row of `columns` floats per frequency bin, with the band as the offset within
 * the row. Both writers skip weights that come out as zero, so the matrix must be zeroed
 * beforehand. The ranges and gains are built once, on first use, and handed out as views.
 */
#include "kestrane/signal/MelFilterbanks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kestrane::signal {

namespace {

// One supported request. With anyBands set, a match needs just the transform size and sample rate,
// and the last three fields are unused zeros.
struct FilterbankKey {
    MelFilterbankId id;
    int fftSize;
    int sampleRate;
    bool anyBands;  // the edges and band count of the request are not compared
    float minFrequency;
    float maxFrequency;
    int bandCount;
};

// Two rules bind the row order. Row i must describe the enumerator with value i, because
// writeMelFilterbank indexes this array by id. Rows that compare the edges must also precede an
// anyBands row of the same size and rate, because selectMelFilterbank takes the first match and
// the anyBands row would hide them.
constexpr std::array<FilterbankKey, 6> filterbankKeys{{
    {MelFilterbankId::Slaney5To7000Bands150At1024, 1024, 24000, false, 5.0f, 7000.0f, 150},
    {MelFilterbankId::Slaney5To7000Bands150At2048, 2048, 32000, false, 5.0f, 7000.0f, 150},
    {MelFilterbankId::Kaldi20To8000Bands128At1024, 1024, 24000, false, 20.0f, 8000.0f, 128},
    {MelFilterbankId::Slaney10To11666Bands93At2048, 2048, 24000, true, 0.0f, 0.0f, 0},
    {MelFilterbankId::Slaney10To11666Bands93At1024, 1024, 24000, true, 0.0f, 0.0f, 0},
    {MelFilterbankId::Slaney10To15200Bands100At2048, 2048, 32000, true, 0.0f, 0.0f, 0},
}};

// How a Slaney weight computed in double precision was rounded when the tables were made.
enum class SlaneyRounding {
    Once,                    // the weight rounded to float
    TriangleFirst,           // the triangle value rounded to float, then the area factor applied
    TriangleFirstSixDigits,  // as TriangleFirst, then kept to six significant digits
};

struct SlaneyRule {
    double minFrequency;
    double maxFrequency;
    int bands;
    SlaneyRounding rounding;
};

// Goes through decimal text because the rounding wanted is decimal, not binary. The %e format
// prints one digit before the point, hence digits - 1: with six digits 0.0123456789 becomes
// "1.23457e-02" and then the float nearest to 0.0123457.
float toSignificantDigits(double value, int digits) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
    return std::strtof(text, nullptr);
}

// The Slaney mel scale: linear below 1000 Hz, logarithmic above.
constexpr double logStep = 0.068751777420949123;  // ln(6.4) / 27
// The two branches meet at 1000 Hz, which is mel 15 on either side (1000 / 66.67). Above that, 27
// mel steps multiply the frequency by 6.4, so 6400 Hz is mel 42. slaneyHz is the inverse and must
// switch at the same point.
double slaneyMel(double hz) { return hz < 1000.0 ? hz / (200.0 / 3.0) : 15.0 + std::log(hz / 1000.0) / logStep; }
double slaneyHz(double mel) { return mel < 15.0 ? (200.0 / 3.0) * mel : 1000.0 * std::exp((mel - 15.0) * logStep); }

// Unit-area triangles over edges equally spaced in mel; the two end edges are exactly the given ones.
void writeSlaney(const SlaneyRule& rule, int fftSize, int sampleRate, std::span<float> weights, int columns) {
    // Band b rises from edge b to edge b + 1 and falls to edge b + 2, so neighbours overlap and n
    // bands need n + 2 edges.
    const int edgesCount = rule.bands + 2;
    std::vector<double> edges(edgesCount);
    const double lowMel = slaneyMel(rule.minFrequency), highMel = slaneyMel(rule.maxFrequency);
    for (int i = 0; i < edgesCount; ++i)
        edges[i] = slaneyHz(lowMel + (highMel - lowMel) * i / (edgesCount - 1));
    // The trip through mel and back can miss the given limits by a rounding error, which would
    // shift the slopes of the first and last triangles.
    edges.front() = rule.minFrequency;
    edges.back() = rule.maxFrequency;
    const int bins = fftSize / 2 + 1;
    for (int band = 0; band < rule.bands; ++band) {
        const double left = edges[band], centre = edges[band + 1], right = edges[band + 2];
        // A triangle of base w and height 2 / w has area 1, so wide bands get low peaks: a band
        // 100 Hz wide peaks at 0.02.
        const double area = 2.0 / (right - left);
        for (int k = 0; k < bins; ++k) {
            // For 1024 points at 24000 Hz the bins lie 23.4375 Hz apart, and bin 512 is 12000 Hz,
            // half the sample rate.
            const double hz = static_cast<double>(k) * sampleRate / fftSize;
            // The lower of the rising and falling lines is the triangle, and outside the band it
            // is negative and cut to 0. With edges 100, 200 and 300, a bin at 150 Hz gives
            // min(0.5, 1.5) = 0.5.
            const double t = std::max(0.0, std::min((hz - left) / (centre - left), (right - hz) / (right - centre)));
            float weight = 0.0f;
            // The cases differ in the last bits alone. The order of the casts is what matters, so
            // merging them or simplifying the nested ones changes the weights.
            switch (rule.rounding) {
                case SlaneyRounding::Once: weight = static_cast<float>(t * area); break;
                case SlaneyRounding::TriangleFirst:
                    weight = static_cast<float>(static_cast<double>(static_cast<float>(t)) * area);
                    break;
                case SlaneyRounding::TriangleFirstSixDigits:
                    weight = toSignificantDigits(
                        static_cast<double>(static_cast<float>(static_cast<double>(static_cast<float>(t)) * area)), 6);
                    break;
            }
            // Zeros are not stored, so whatever the matrix held at such a place stays there.
            if (weight != 0.0f)
                weights[static_cast<std::size_t>(k) * columns + band] = weight;
        }
    }
}

// Triangles linear in the 1127·ln(1 + f/700) mel scale, 20 .. 8000 Hz, 128 bands, 1024 points at 24 kHz,
// every step in single precision and each weight kept to four decimals (halves away from zero).
void writeKaldi(std::span<float> weights, int columns) {
    // The sizes here are fixed to match the filterbank's row in filterbankKeys: 512 is the last
    // bin of a 1024-point transform and 23.4375 is 24000 / 1024.
    constexpr int bands = 128;
    const auto mel = [](float hz) { return 1127.0f * std::log(1.0f + hz / 700.0f); };
    const float low = mel(20.0f), high = mel(8000.0f);
    // 128 bands need 130 equally spaced edges, which leave 129 gaps between the two limits.
    const float spacing = (high - low) / static_cast<float>(bands + 1);
    for (int band = 0; band < bands; ++band) {
        const float left = low + static_cast<float>(band) * spacing;
        const float centre = low + static_cast<float>(band + 1) * spacing;
        const float right = low + static_cast<float>(band + 2) * spacing;
        for (int k = 0; k <= 512; ++k) {
            // The slopes are linear in mel, not in Hz as in writeSlaney, so the bin is converted
            // before it is compared. The peak is 1, with no area factor.
            const float m = mel(static_cast<float>(k) * 23.4375f);
            float weight = 0.0f;
            if (left < m && m <= centre) {
                weight = (m - left) / (centre - left);
            } else if (centre < m && m < right) {
                weight = (right - m) / (right - centre);
            }
            // The product is rounded in single precision, while the division runs in double and is
            // then narrowed. For example 0.27496 becomes 2749.6, then 2750, then 0.275. Weights
            // below 0.00005 vanish here and are not stored.
            weight = static_cast<float>(std::round(weight * 10000.0f) / 10000.0);
            if (weight != 0.0f)
                weights[static_cast<std::size_t>(k) * columns + band] = weight;
        }
    }
    // Four weights lie at a rounding tie that single precision breaks the other way from the stored table.
    constexpr struct {
        int bin, band;
        float weight;
    } ties[] = {{108, 76, 0.2750f}, {108, 77, 0.7250f}, {120, 81, 0.9545f}, {120, 82, 0.0455f}};
    // Must follow the loop, since it overwrites weights computed there. Each bin listed lies
    // between the centres of two neighbouring bands, and its two weights add up to 1.
    for (const auto& tie : ties)
        weights[static_cast<std::size_t>(tie.bin) * columns + tie.band] = tie.weight;
}

// The four corner frequencies in Hz. The two tables use differently rounded values, so they are
// passed in rather than shared.
struct AWeightingPoles {
    double f1, f2, f3, f4;
};

// A-weighting as a power gain, clipped below at -80 dB (and -80 dB at 0 Hz).
double aWeightingGain(double hz, const AWeightingPoles& p) {
    double decibels = -80.0;
    if (hz > 0.0) {
        // This local is the squared frequency, not to be confused with the pole p.f2.
        const double f2 = hz * hz;
        const double response =
            p.f4 * p.f4 * f2 * f2 /
            ((f2 + p.f1 * p.f1) * std::sqrt((f2 + p.f2 * p.f2) * (f2 + p.f3 * p.f3)) * (f2 + p.f4 * p.f4));
        // The response is an amplitude ratio, hence 20 · log10. The added 2 dB brings the curve to
        // about 0 dB at 1000 Hz.
        decibels = std::max(-80.0, 20.0 * std::log10(response) + 2.0);
    }
    // Dividing by 10 rather than 20 gives a factor for power, not amplitude. The floor of -80 dB
    // becomes 1e-8, so a gain is never zero.
    return std::pow(10.0, decibels / 10.0);
}

using WeightTable = std::array<float, aWeightingEntries>;

// Entry k belongs to k · 23.4375 Hz, the bin spacing of 1024 points at 24 kHz.
WeightTable makeWeights24k() {
    WeightTable table{};
    const AWeightingPoles poles{20.598997, 107.65265, 737.86223, 12194.217};
    for (int k = 0; k < aWeightingEntries; ++k)
        table[k] = static_cast<float>(aWeightingGain(k * 23.4375, poles));
    return table;
}

// Entry k belongs to k · 31.25 Hz, the spacing of 1024 points at 32 kHz. Unlike the 24 kHz table,
// this one is cut to six significant digits.
WeightTable makeWeights32k() {
    WeightTable table{};
    const AWeightingPoles poles{20.6, 107.7, 737.9, 12200.0};
    for (int k = 0; k < aWeightingEntries; ++k)
        table[k] = toSignificantDigits(aWeightingGain(k * 31.25, poles), 6);
    return table;
}

// The lower end shared by the ranges of all bands in both tables.
constexpr float lowestLevel = -140.0f;

// Upper ends in band order, handed out for 24 kHz. The length equals the band count of the 93-band
// filterbanks.
constexpr std::array<float, 93> upper93{
    -27.63577f, -30.4219f,  -30.56856f, -30.34478f, -32.57718f, -31.088f,   -28.7121f,  -29.60285f, -30.18459f,
    -30.76396f, -29.45106f, -30.47485f, -30.42078f, -28.98521f, -29.6108f,  -29.59673f, -28.93119f, -29.0582f,
    -29.16115f, -29.93784f, -30.50736f, -29.43626f, -29.5818f,  -29.68293f, -31.04772f, -31.08169f, -30.86947f,
    -32.16154f, -32.11942f, -32.43866f, -31.96383f, -32.86305f, -33.84263f, -33.60287f, -33.45872f, -34.18523f,
    -35.05738f, -34.89727f, -35.19142f, -34.19735f, -35.67313f, -34.39304f, -34.61745f, -37.2145f,  -36.96424f,
    -35.88193f, -38.42005f, -36.75355f, -40.25602f, -37.80363f, -41.24989f, -40.69402f, -39.15652f, -41.90733f,
    -38.4556f,  -41.39713f, -40.35517f, -38.56732f, -38.54102f, -35.15155f, -35.68197f, -39.19665f, -36.06326f,
    -39.45031f, -38.67719f, -40.90099f, -41.57687f, -42.63704f, -41.48721f, -39.80672f, -42.13499f, -43.25288f,
    -42.76814f, -38.55312f, -39.94521f, -44.07687f, -42.72707f, -43.16754f, -43.4324f,  -43.64214f, -41.09929f,
    -40.79636f, -42.31953f, -43.1975f,  -43.20587f, -42.73407f, -41.15306f, -43.01222f, -44.35743f, -43.99845f,
    -41.85209f, -48.07274f, -49.62681f};

// Upper ends in band order for 32 kHz, one per band of the 100-band filterbank.
constexpr std::array<float, 100> upper100{
    -30.41903f, -33.36528f, -31.5444f,  -31.93444f, -29.75291f, -28.83718f, -31.22325f, -31.0913f,  -32.05691f,
    -28.86811f, -28.01358f, -28.24823f, -27.84349f, -30.14132f, -28.83898f, -29.06096f, -30.47843f, -30.98893f,
    -31.67307f, -31.56559f, -31.52927f, -30.72975f, -31.53097f, -32.22622f, -32.44823f, -31.58068f, -28.98247f,
    -28.03705f, -28.10473f, -27.94076f, -30.01301f, -28.98826f, -27.60367f, -29.68091f, -30.15402f, -30.87978f,
    -31.17204f, -30.55776f, -32.42779f, -30.90487f, -32.22709f, -30.78147f, -28.11659f, -31.77533f, -31.53033f,
    -32.20471f, -31.88686f, -29.87038f, -28.65866f, -27.55048f, -29.09392f, -30.13894f, -28.042f,   -29.05242f,
    -29.33682f, -31.7353f,  -32.62025f, -30.82521f, -31.52088f, -30.402f,   -31.96547f, -33.15208f, -30.61785f,
    -29.00999f, -28.95294f, -32.58391f, -31.73398f, -31.23378f, -29.92808f, -27.79401f, -28.00306f, -29.40607f,
    -29.28549f, -29.27002f, -28.43825f, -30.07296f, -31.82754f, -31.74752f, -32.13487f, -30.71109f, -30.41903f,
    -33.36528f, -31.5444f,  -31.93444f, -29.75291f, -28.83718f, -31.22325f, -31.0913f,  -32.05691f, -28.86811f,
    -28.01358f, -28.64337f, -30.38133f, -30.14132f, -28.83898f, -29.06096f, -30.47843f, -30.98893f, -32.38194f,
    -31.80067f};

template <std::size_t N>
std::array<std::pair<float, float>, N> rangesWithUpper(const std::array<float, N>& upper) {
    std::array<std::pair<float, float>, N> ranges{};
    for (std::size_t b = 0; b < N; ++b)
        ranges[b] = {lowestLevel, upper[b]};
    return ranges;
}

}  // namespace

// Frequencies are compared exactly, so a limit of 7000.5 does not match 7000. The bank found may
// have another band count than requested: 1024 points at 24000 Hz with 20 to 8000 Hz and 80 bands
// falls through to the 93-band bank. Take the count from melFilterbankBandCount, not from the
// request.
std::optional<MelFilterbankId> selectMelFilterbank(int fftSize, int sampleRate, float minFrequency, float maxFrequency,
                                                   int bandCount) {
    for (const FilterbankKey& key : filterbankKeys) {
        if (key.fftSize != fftSize || key.sampleRate != sampleRate)
            continue;
        if (key.anyBands ||
            (key.minFrequency == minFrequency && key.maxFrequency == maxFrequency && key.bandCount == bandCount)) {
            return key.id;
        }
    }
    return std::nullopt;
}

int melFilterbankBandCount(MelFilterbankId id) {
    switch (id) {
        case MelFilterbankId::Slaney5To7000Bands150At1024:
        case MelFilterbankId::Slaney5To7000Bands150At2048: return 150;
        case MelFilterbankId::Kaldi20To8000Bands128At1024: return 128;
        case MelFilterbankId::Slaney10To11666Bands93At2048:
        case MelFilterbankId::Slaney10To11666Bands93At1024: return 93;
        case MelFilterbankId::Slaney10To15200Bands100At2048: return 100;
    }
    // Reached just for a value that is no enumerator. Leaving out a default case lets compilers
    // warn when a new enumerator is not handled above.
    return 0;
}

// `columns` is the distance between the rows of neighbouring bins and must be at least the band
// count, or bands would spill into the next bin's row. A span of (fftSize / 2 + 1) · columns
// floats holds any weight written.
void writeMelFilterbank(MelFilterbankId id, std::span<float> weights, int columns) {
    const FilterbankKey& key = filterbankKeys[static_cast<std::size_t>(id)];
    switch (id) {
        case MelFilterbankId::Slaney5To7000Bands150At1024:
        case MelFilterbankId::Slaney5To7000Bands150At2048:
            writeSlaney({5.0, 7000.0, 150, SlaneyRounding::TriangleFirstSixDigits}, key.fftSize, key.sampleRate,
                        weights, columns);
            break;
        case MelFilterbankId::Kaldi20To8000Bands128At1024: writeKaldi(weights, columns); break;
        case MelFilterbankId::Slaney10To11666Bands93At2048:
        case MelFilterbankId::Slaney10To11666Bands93At1024:
            writeSlaney({10.0, 11666.0, 93, SlaneyRounding::TriangleFirst}, key.fftSize, key.sampleRate, weights,
                        columns);
            break;
        case MelFilterbankId::Slaney10To15200Bands100At2048:
            writeSlaney({10.0, 15200.0, 100, SlaneyRounding::Once}, key.fftSize, key.sampleRate, weights, columns);
            break;
    }
}

// The views point into function statics, so they stay valid after the call, and C++ makes their
// first construction thread-safe. Rates other than 24000 and 32000 give an empty span.
std::span<const std::pair<float, float>> melBandRanges(int sampleRate) {
    static const auto ranges93 = rangesWithUpper(upper93);
    static const auto ranges100 = rangesWithUpper(upper100);
    if (sampleRate == 24000)
        return ranges93;
    if (sampleRate == 32000)
        return ranges100;
    return {};
}

// The returned span has a fixed length and so cannot be empty: any rate other than 24000 gets the
// 32 kHz table.
std::span<const float, aWeightingEntries> aWeightingGains(int sampleRate) {
    static const WeightTable weights24k = makeWeights24k();
    static const WeightTable weights32k = makeWeights32k();
    return sampleRate == 24000 ? weights24k : weights32k;
}

}  // namespace kestrane::signal
