#include "kestrane/signal/SplitRadixFft.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

namespace kestrane::signal {

namespace {

// Single-precision roundings of the exact values the kernels and the exact stage indices are built from.
constexpr float rootHalf = 0.70710677f;
constexpr float cosPi8 = 0.9238795f;
constexpr float sinPi8 = 0.38268343f;
constexpr float cosPi16 = 0.98078525f;
constexpr float sinPi16 = 0.19509032f;
constexpr float cos3Pi16 = 0.8314696f;
constexpr float sin3Pi16 = 0.55557024f;

struct Complex {
    float re;
    float im;
};

Complex operator*(Complex x, Complex y) { return {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re}; }
Complex operator+(Complex x, Complex y) { return {x.re + y.re, x.im + y.im}; }
Complex operator-(Complex x, Complex y) { return {x.re - y.re, x.im - y.im}; }
Complex timesI(Complex x) { return {-x.im, x.re}; }

Complex load(const float* a, int index) { return {a[2 * index], a[2 * index + 1]}; }
void store(float* a, int index, Complex value) {
    a[2 * index] = value.re;
    a[2 * index + 1] = value.im;
}

// e^{iπp/16} for p = 0 .. 31, from the seven constants alone.
constexpr std::array<Complex, 32> sixteenthTurns = [] {
    constexpr std::array<float, 9> cosines{1.0f, cosPi16, cosPi8, cos3Pi16, rootHalf, sin3Pi16, sinPi8, sinPi16, 0.0f};
    std::array<Complex, 32> table{};
    for (int p = 0; p <= 8; ++p)
        table[p] = {cosines[p], cosines[8 - p]};
    for (int p = 9; p < 16; ++p)
        table[p] = {-table[p - 8].im, table[p - 8].re};
    for (int p = 16; p < 32; ++p)
        table[p] = {-table[p - 16].re, -table[p - 16].im};
    return table;
}();

// One radix-2 decimation-in-frequency pass over spans of `span` values, positive exponent.
template <int M, int span>
void difPass(std::array<Complex, M>& z) {
    constexpr int half = span / 2;
#pragma GCC unroll 16
    for (int start = 0; start < M; start += span) {
#pragma GCC unroll 8
        for (int k = 0; k < half; ++k) {
            const Complex x = z[start + k];
            const Complex y = z[start + k + half];
            z[start + k] = x + y;
            z[start + k + half] = k == 0 ? x - y : (x - y) * sixteenthTurns[k * (32 / span)];
        }
    }
    if constexpr (half >= 2)
        difPass<M, half>(z);
}

// In-place decimation-in-frequency DFT of M values with the positive exponent; leaves bit-reversed order.
// With `twisted` the values are first multiplied by e^{iπj/M} (the odd-block form). Every loop has a
// constant trip count, so the whole kernel unrolls into straight-line code.
template <int M, bool twisted>
void smallKernel(float* a) {
    std::array<Complex, M> z;
#pragma GCC unroll 16
    for (int j = 0; j < M; ++j) {
        z[j] = load(a, j);
        if constexpr (twisted)
            z[j] = z[j] * sixteenthTurns[j * (16 / M)];
    }
    difPass<M, M>(z);
#pragma GCC unroll 16
    for (int j = 0; j < M; ++j)
        store(a, j, z[j]);
}

int reverseBits(int value, int bits) {
    int reversed = 0;
    for (int b = 0; b < bits; ++b)
        reversed |= ((value >> b) & 1) << (bits - 1 - b);
    return reversed;
}

// Puts a short kernel's bit-reversed output in natural order; `negated` reads index -c instead of c, which
// turns the positive-exponent DFT into the negative-exponent one.
template <int M>
void reorderShort(float* a, bool negated) {
    constexpr int bits = M == 16 ? 4 : 3;
    std::array<Complex, M> z;
    for (int c = 0; c < M; ++c)
        z[c] = load(a, c);
    for (int c = 0; c < M; ++c)
        store(a, c, z[reverseBits(negated ? (M - c) % M : c, bits)]);
}

// n = 8: the 4-point transform of Part of the dispatch, natural order.
void fourPoint(float* a, bool forward) {
    const Complex z0 = load(a, 0), z1 = load(a, 1), z2 = load(a, 2), z3 = load(a, 3);
    const Complex sum02 = z0 + z2, difference02 = z0 - z2, sum13 = z1 + z3, difference13 = z1 - z3;
    const Complex rotated = forward ? timesI(difference13) : Complex{difference13.im, -difference13.re};
    store(a, 0, sum02 + sum13);
    store(a, 1, difference02 + rotated);
    store(a, 2, sum02 - sum13);
    store(a, 3, difference02 - rotated);
}

void twoPoint(float* a) {
    const Complex z0 = load(a, 0), z1 = load(a, 1);
    store(a, 0, z0 + z1);
    store(a, 1, z0 - z1);
}

// Leapfrog step of a twiddle sequence: w(k+1) = w(k-1) + iσ·w(k).
Complex leapfrog(Complex previous, float sigma, Complex current) {
    return {previous.re - sigma * current.im, previous.im + sigma * current.re};
}

Complex tripleAngle(Complex w) { return {w.re - 4.0f * w.re * w.im * w.im, 4.0f * w.re * w.re * w.im - w.im}; }

// The index order shared by the three stages: k = 0 exactly, passes of (k, k+1) with their mirrors Q-k and
// Q-k-1 grouped in blocks of 64 indices (the twiddle pair re-seeded between blocks), then Q/2-1 and its
// mirror with the running twiddles, and the middle index exactly.
template <class Stage>
void runStage(int quarter, Stage& stage) {
    stage.butterflyZero();
    const int lastPassIndex = quarter / 2 - 2;
    for (int blockStart = 1; blockStart <= lastPassIndex; blockStart += 64) {
        const int blockLast = std::min(blockStart + 63, lastPassIndex);
        for (int k = blockStart; k < blockLast; k += 2) {
            stage.butterflyWithMirror(k, quarter, stage.current);
            stage.advance(stage.previous, stage.current);
            stage.butterflyWithMirror(k + 1, quarter, stage.previous);
            stage.advance(stage.current, stage.previous);
        }
        if (blockLast < lastPassIndex)
            stage.reseed(blockStart + 63);
    }
    stage.butterflyWithMirror(quarter / 2 - 1, quarter, stage.current);
    stage.butterflyMiddle(quarter / 2);
}

// What every stage carries: its block, its quarter length, the angle unit ew = (π/2)/divisor rounded to
// single precision, the step e^{2i·ew} and the leapfrog factors of the single and triple angle.
struct StageRecurrence {
    float* a;
    int quarter;
    float unit;
    Complex step;
    float sigma1;
    float sigma3;

    StageRecurrence(int n, float* block, int divisor)
        : a(block),
          quarter(n / 8),
          unit(static_cast<float>((std::numbers::pi / 2.0) / divisor)),
          step{std::cos(2.0f * unit), std::sin(2.0f * unit)},
          sigma1(2.0f * step.im),
          sigma3(2.0f * tripleAngle(step).im) {}
};

// Twiddles W^k and W^{3k} of an even block (W = e^{2πi/N}), carried as leapfrog pairs.
struct EvenTwiddles {
    Complex one;
    Complex three;
};

template <bool conjugateInput>
struct EvenStage : StageRecurrence {
    EvenTwiddles previous{{1.0f, 0.0f}, {1.0f, 0.0f}};
    EvenTwiddles current{step, tripleAngle(step)};

    EvenStage(int n, float* block) : StageRecurrence(n, block, n / 4) {}

    Complex read(int index) const {
        Complex z = load(a, index);
        if constexpr (conjugateInput)
            z.im = -z.im;
        return z;
    }

    void butterfly(int k, Complex w1, Complex w3) {
        const Complex z0 = read(k), z1 = read(k + quarter), z2 = read(k + 2 * quarter), z3 = read(k + 3 * quarter);
        const Complex x0 = z0 + z2, x1 = z0 - z2, x2 = z1 + z3, x3 = z1 - z3;
        store(a, k, x0 + x2);
        store(a, k + quarter, x0 - x2);
        store(a, k + 2 * quarter, (x1 + timesI(x3)) * w1);
        store(a, k + 3 * quarter, (x1 - timesI(x3)) * w3);
    }

    void butterflyZero() { butterfly(0, {1.0f, 0.0f}, {1.0f, 0.0f}); }

    // W^{Q-k} = i·conj(W^k), W^{3(Q-k)} = -i·conj(W^{3k}).
    void butterflyWithMirror(int k, int q, const EvenTwiddles& w) {
        butterfly(k, w.one, w.three);
        butterfly(q - k, {w.one.im, w.one.re}, {-w.three.im, -w.three.re});
    }

    void butterflyMiddle(int k) { butterfly(k, {rootHalf, rootHalf}, {-rootHalf, rootHalf}); }

    void advance(EvenTwiddles& older, const EvenTwiddles& newer) const {
        older.one = leapfrog(older.one, sigma1, newer.one);
        older.three = leapfrog(older.three, sigma3, newer.three);
    }

    void reseed(int k0) {
        const float angle = static_cast<float>(2 * k0) * unit;
        previous.one = {std::cos(angle), std::sin(angle)};
        current.one = step * previous.one;
        previous.three = tripleAngle(previous.one);
        current.three = tripleAngle(current.one);
    }
};

// Twiddles of an odd block: e^{ikx}, e^{i(kx+π/4)}, e^{3ikx}, e^{3ikx}·e^{3iπ/4} with x = π/N.
struct OddTwiddles {
    Complex one;
    Complex oneRotated;
    Complex three;
    Complex threeRotated;
};

Complex rotateEighth(Complex w) { return {rootHalf * (w.re - w.im), rootHalf * (w.re + w.im)}; }
Complex rotateThreeEighths(Complex w) { return {-rootHalf * (w.re + w.im), rootHalf * (w.re - w.im)}; }

OddTwiddles oddTwiddlesFrom(Complex one, Complex three) {
    return {one, rotateEighth(one), three, rotateThreeEighths(three)};
}

struct OddStage : StageRecurrence {
    OddTwiddles previous = oddTwiddlesFrom({1.0f, 0.0f}, {1.0f, 0.0f});
    OddTwiddles current = oddTwiddlesFrom(step, tripleAngle(step));

    OddStage(int n, float* block) : StageRecurrence(n, block, n / 2) {}

    void butterfly(int k, const OddTwiddles& w) {
        const Complex z0 = load(a, k), z1 = load(a, k + quarter), z2 = load(a, k + 2 * quarter),
                      z3 = load(a, k + 3 * quarter);
        const Complex x0 = z0 + timesI(z2), x1 = z0 - timesI(z2), x2 = z1 + timesI(z3), x3 = z1 - timesI(z3);
        const Complex even0 = w.one * x0, even2 = w.oneRotated * x2;
        const Complex odd1 = w.three * x1, odd3 = w.threeRotated * x3;
        store(a, k, even0 + even2);
        store(a, k + quarter, even0 - even2);
        store(a, k + 2 * quarter, odd1 + odd3);
        store(a, k + 3 * quarter, odd1 - odd3);
    }

    void butterflyZero() { butterfly(0, previous); }

    // With Qx = π/4: e^{i(Q-k)x} = i·conj(e^{i(kx+π/4)}), e^{i((Q-k)x+π/4)} = i·conj(e^{ikx}), and the
    // triple-angle sequences likewise with -i.
    void butterflyWithMirror(int k, int q, const OddTwiddles& w) {
        butterfly(k, w);
        butterfly(q - k, {{w.oneRotated.im, w.oneRotated.re},
                          {w.one.im, w.one.re},
                          {-w.threeRotated.im, -w.threeRotated.re},
                          {-w.three.im, -w.three.re}});
    }

    void butterflyMiddle(int k) {
        butterfly(k, {{cosPi8, sinPi8}, {sinPi8, cosPi8}, {sinPi8, cosPi8}, {-cosPi8, -sinPi8}});
    }

    void advance(OddTwiddles& older, const OddTwiddles& newer) const {
        older.one = leapfrog(older.one, sigma1, newer.one);
        older.oneRotated = leapfrog(older.oneRotated, sigma1, newer.oneRotated);
        older.three = leapfrog(older.three, sigma3, newer.three);
        older.threeRotated = leapfrog(older.threeRotated, sigma3, newer.threeRotated);
    }

    void reseed(int k0) {
        const float angle = static_cast<float>(2 * k0) * unit;
        const Complex exact{std::cos(angle), std::sin(angle)};
        const Complex next = exact * step;
        previous = oddTwiddlesFrom(exact, tripleAngle(exact));
        current = oddTwiddlesFrom(next, tripleAngle(next));
    }
};

// The `bits` low bits of value in reverse order, by swapping ever smaller bit groups (no table).
std::uint32_t reversedIndex(std::uint32_t value, int bits) {
    value = ((value >> 1) & 0x55555555u) | ((value & 0x55555555u) << 1);
    value = ((value >> 2) & 0x33333333u) | ((value & 0x33333333u) << 2);
    value = ((value >> 4) & 0x0f0f0f0fu) | ((value & 0x0f0f0f0fu) << 4);
    value = __builtin_bswap32(value);
    return value >> (32 - bits);
}

template <bool conjugate>
void bitReverse(int n, float* a) {
    const int count = n / 2;
    const int bits = std::countr_zero(static_cast<unsigned>(count));
    for (int c = 0; c < count; ++c) {
        const auto reversed = static_cast<int>(reversedIndex(static_cast<std::uint32_t>(c), bits));
        if (c < reversed) {
            std::swap(a[2 * c], a[2 * reversed]);
            std::swap(a[2 * c + 1], a[2 * reversed + 1]);
        }
    }
    if constexpr (conjugate) {
        for (int c = 0; c < count; ++c)
            a[2 * c + 1] = -a[2 * c + 1];
    }
}

// The real transform's twiddle e^{iφ}, φ = 2πk/n, advanced by rotation and re-seeded exactly every 256 steps.
class RealTwiddles {
public:
    explicit RealTwiddles(int n)
        : n_(n), stepCos_(std::cos(2.0 * std::numbers::pi / n)), stepSin_(std::sin(2.0 * std::numbers::pi / n)) {}

    // (cos φ, sin φ) for k = 1, 2, ... in turn.
    std::pair<double, double> next() {
        ++k_;
        if ((k_ - 1) % 256 == 0) {
            const double angle = 2.0 * std::numbers::pi * k_ / n_;
            cos_ = std::cos(angle);
            sin_ = std::sin(angle);
        } else {
            const double rotated = cos_ * stepCos_ - sin_ * stepSin_;
            sin_ = sin_ * stepCos_ + cos_ * stepSin_;
            cos_ = rotated;
        }
        return {cos_, sin_};
    }

private:
    int n_;
    int k_ = 0;
    double stepCos_;
    double stepSin_;
    double cos_ = 1.0;
    double sin_ = 0.0;
};

// The dispatch shared by both directions: the backward transform conjugates on the way in (cftb1st) and
// out (bitrv2conj), and the short kernels read their outputs at negated indices.
template <bool forward>
void complexTransform(const SplitRadixFft& fft, int n, float* a) {
    if (n <= 8) {
        if (n == 8) {
            fourPoint(a, forward);
        } else if (n == 4) {
            twoPoint(a);
        }
        return;
    }
    if (n <= 32) {
        if (n == 32) {
            fft.cftf161(a);
            reorderShort<16>(a, !forward);
        } else {
            fft.cftf081(a);
            reorderShort<8>(a, !forward);
        }
        return;
    }
    forward ? fft.cftmdl1(n, a) : fft.cftb1st(n, a);
    if (n > 512) {
        fft.cftrec4(n, a);
    } else if (n > 128) {
        fft.cftleaf(n, 1, a);
    } else {
        fft.cftfx41(n, a);
    }
    forward ? fft.bitrv2(n, a) : fft.bitrv2conj(n, a);
}

// The real transform's twiddle step over the bin pairs (k, N-k): the forward direction maps the complex
// result Z to X(k) = Z(k) - W·(Z(k) - conj Z(N-k)) with W = (1 - sin φ)/2 + i·cos φ/2; the backward one
// undoes it with conj(W).
template <bool forward>
void realTwiddleStep(int n, float* a) {
    RealTwiddles twiddles(n);
    const int half = n / 2;
    for (int j = 2; j < half; j += 2) {
        const int k = n - j;
        const auto [cosine, sine] = twiddles.next();
        const auto wkr = static_cast<float>(0.5 - 0.5 * sine);
        const auto wki = static_cast<float>(forward ? 0.5 * cosine : -0.5 * cosine);
        const float xr = a[j] - a[k];
        const float xi = a[j + 1] + a[k + 1];
        const float yr = wkr * xr - wki * xi;
        const float yi = wkr * xi + wki * xr;
        a[j] -= yr;
        a[j + 1] -= yi;
        a[k] += yr;
        a[k + 1] -= yi;
    }
}

}  // namespace

void SplitRadixFft::cftfsub(int n, float* a) const { complexTransform<true>(*this, n, a); }
void SplitRadixFft::cftbsub(int n, float* a) const { complexTransform<false>(*this, n, a); }
void SplitRadixFft::rftfsub(int n, float* a) const { realTwiddleStep<true>(n, a); }
void SplitRadixFft::rftbsub(int n, float* a) const { realTwiddleStep<false>(n, a); }

void SplitRadixFft::cftmdl1(int n, float* a) const {
    EvenStage<false> stage(n, a);
    runStage(n / 8, stage);
}

void SplitRadixFft::cftb1st(int n, float* a) const {
    EvenStage<true> stage(n, a);
    runStage(n / 8, stage);
}

void SplitRadixFft::cftmdl2(int n, float* a) const {
    OddStage stage(n, a);
    runStage(n / 8, stage);
}

void SplitRadixFft::cftf161(float* a) const { smallKernel<16, false>(a); }
void SplitRadixFft::cftf162(float* a) const { smallKernel<16, true>(a); }
void SplitRadixFft::cftf081(float* a) const { smallKernel<8, false>(a); }
void SplitRadixFft::cftf082(float* a) const { smallKernel<8, true>(a); }

void SplitRadixFft::cftfx41(int n, float* a) const {
    const int e = n / 4;
    if (n == 128) {
        cftf161(a);
        cftf162(a + e);
        cftf161(a + 2 * e);
        cftf161(a + 3 * e);
    } else {
        cftf081(a);
        cftf082(a + e);
        cftf081(a + 2 * e);
        cftf081(a + 3 * e);
    }
}

void SplitRadixFft::cftleaf(int n, int isplt, float* a) const {
    const bool large = n == 512;
    const int quarter = large ? 128 : 64;
    const int e = quarter / 4;
    auto even = [&](float* p) { large ? cftf161(p) : cftf081(p); };
    auto odd = [&](float* p) { large ? cftf162(p) : cftf082(p); };
    cftmdl1(quarter, a);
    even(a);
    odd(a + e);
    even(a + 2 * e);
    even(a + 3 * e);
    cftmdl2(quarter, a + quarter);
    even(a + quarter);
    odd(a + quarter + e);
    even(a + quarter + 2 * e);
    odd(a + quarter + 3 * e);
    cftmdl1(quarter, a + 2 * quarter);
    even(a + 2 * quarter);
    odd(a + 2 * quarter + e);
    even(a + 2 * quarter + 2 * e);
    even(a + 2 * quarter + 3 * e);
    float* last = a + 3 * quarter;
    if (isplt != 0) {
        cftmdl1(quarter, last);
        even(last + 3 * e);
    } else {
        cftmdl2(quarter, last);
        odd(last + 3 * e);
    }
    even(last);
    odd(last + e);
    even(last + 2 * e);
}

void SplitRadixFft::cftrec4(int n, float* a) const {
    auto stage = [&](int isplt, int size, float* block) { isplt != 0 ? cftmdl1(size, block) : cftmdl2(size, block); };
    int m = n;
    while (m > 512) {
        m /= 4;
        cftmdl1(m, a + n - m);
    }
    int j = n - m;
    cftleaf(m, 1, a + j);
    int k = 0;
    while (j > 0) {
        ++k;
        int isplt;
        if (k % 4 != 0) {
            isplt = k % 2;
            stage(isplt, m, a + j - m);
        } else {
            int mm = 4 * m;
            int t = k / 4;
            while (t % 4 == 0) {
                mm *= 4;
                t /= 4;
            }
            isplt = t % 2;
            while (mm > 128) {
                stage(isplt, mm, a + j - mm);
                mm /= 4;
            }
        }
        j -= m;
        cftleaf(m, isplt, a + j);
    }
}

void SplitRadixFft::bitrv2(int n, float* a) const { bitReverse<false>(n, a); }
void SplitRadixFft::bitrv2conj(int n, float* a) const { bitReverse<true>(n, a); }

void SplitRadixFft::rdft(int n, int direction, float* a) const {
    if (direction >= 0) {
        cftfsub(n, a);
        if (n > 4)
            rftfsub(n, a);
        const float difference = a[0] - a[1];
        a[0] += a[1];
        a[1] = difference;
    } else {
        a[1] = 0.5f * (a[0] - a[1]);
        a[0] -= a[1];
        if (n > 4)
            rftbsub(n, a);
        cftbsub(n, a);
    }
}

}  // namespace kestrane::signal
