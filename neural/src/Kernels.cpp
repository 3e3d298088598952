/*
 * Provides the products, tanh and logistic function that the layers run on, as two interchangeable
 * sets: a portable one and one for processors with AVX2 and FMA. activeKernels picks a set on
 * first use and keeps it. The vector matrix products share fourRows, which reads weights through a
 * small row type that hides their layout, and handle up to three left-over rows separately.
 * Interleaved weights must be made and read by the same set, since the two layouts differ. Sums
 * are split differently in each set, so results may differ in the last bits.
 */
#include "kestrane/neural/Kernels.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kestrane::ai::layers {
namespace {

// Four partial sums, so that each addition need not wait for the one before.
float portableDot(const float* a, const float* b, int n) {
    float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        for (int k = 0; k < 4; ++k)
            s[k] = std::fma(a[i + k], b[i + k], s[k]);
    }
    // The last 0 to 3 values join the first partial sum; with n of 0 the result is 0.
    for (; i < n; ++i)
        s[0] = std::fma(a[i], b[i], s[0]);
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// The stride is the distance between row starts and may exceed cols, which lets a caller multiply
// just a window of columns.
void portableMatrixVector(const float* weights, std::size_t stride, int rows, int cols, const float* x, float* y,
                          bool accumulate) {
    for (int r = 0; r < rows; ++r) {
        const float sum = portableDot(weights + static_cast<std::size_t>(r) * stride, x, cols);
        y[r] = accumulate ? y[r] + sum : sum;
    }
}

// The portable build reads rows as they are: its interleaved layout is the row-major one.
void portableInterleavedMatrixVector(const float* weights, int rows, int cols, const float* x, float* y,
                                     bool accumulate) {
    portableMatrixVector(weights, static_cast<std::size_t>(cols), rows, cols, x, y, accumulate);
}

// Writes rows · cols values, as vectorInterleave does, so one buffer size suits both sets.
void portableInterleave(const float* rowMajor, int rows, int cols, float* interleaved) {
    std::copy_n(rowMajor, static_cast<std::size_t>(rows) * cols, interleaved);
}

void portableTanh(float* values, int count) {
    for (int i = 0; i < count; ++i)
        values[i] = std::tanh(values[i]);
}

// A weight stands for its integer times the row's scale: 50 at a scale of 0.01 acts as 0.5. The
// scale is applied once to the finished sum, before the old output is added, so that output is not
// scaled.
void portableInt8MatrixVector(const std::int8_t* weights, std::size_t stride, int rows, int cols, const float* scales,
                              const float* x, float* y, bool accumulate) {
    for (int r = 0; r < rows; ++r) {
        const std::int8_t* row = weights + static_cast<std::size_t>(r) * stride;
        float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        int c = 0;
        for (; c + 4 <= cols; c += 4) {
            for (int k = 0; k < 4; ++k)
                s[k] = std::fma(static_cast<float>(row[c + k]), x[c + k], s[k]);
        }
        for (; c < cols; ++c)
            s[0] = std::fma(static_cast<float>(row[c]), x[c], s[0]);
        const float sum = ((s[0] + s[1]) + (s[2] + s[3])) * scales[r];
        y[r] = accumulate ? y[r] + sum : sum;
    }
}

// For x = −100 the exponential overflows to infinity and the result is 0; NaN stays NaN.
void portableLogistic(float* values, int count) {
    for (int i = 0; i < count; ++i)
        values[i] = 1.0f / (1.0f + std::exp(-values[i]));
}

// Lets single functions use AVX2 and FMA while the rest of the file keeps the build's own target.
// Such code may run only after the processor check in vectorKernels.
#define KESTRANE_VECTOR_CODE __attribute__((target("avx2,fma")))

// Folds 8 lanes to 4, 2 and then 1: the result is ((0 + 4) + (2 + 6)) + ((1 + 5) + (3 + 7)) by
// lane number. Another order could change the last bits.
KESTRANE_VECTOR_CODE inline float horizontalSum(__m256 v) {
    const __m128 folded = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 pairs = _mm_add_ps(folded, _mm_movehl_ps(folded, folded));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

// Lanes 0 .. count−1 set, for count from 1 to 7.
KESTRANE_VECTOR_CODE inline __m256i tailMask(int count) {
    // For a count of 3 the test 3 > lane holds in lanes 0, 1 and 2. Set lanes are all ones, and
    // masked loads look at their top bit.
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Two accumulators over 16 values per step keep both FMA units busy; the rest goes 8 and then 1 at a time.
KESTRANE_VECTOR_CODE float vectorDot(const float* a, const float* b, int n) {
    // A length of 29 takes one step of 16, one of 8 and a masked one of 5.
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
    }
    // At most 15 values are left here, so one block of 8 is enough and no loop is needed.
    if (i + 8 <= n) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
        i += 8;
    }
    // Unset lanes are not read from memory and come back as 0, so nothing past either array is
    // touched and the sum is unaffected.
    if (i < n) {
        const __m256i mask = tailMask(n - i);
        s1 = _mm256_fmadd_ps(_mm256_maskload_ps(a + i, mask), _mm256_maskload_ps(b + i, mask), s1);
    }
    return horizontalSum(_mm256_add_ps(s0, s1));
}

// Where the kernel finds a group of four rows' weights: the 8 columns from c of row k, and the last t
// columns of row k.
struct RowMajorRows {
    // Points at the first row of the current group, so k runs from 0 to 3 and not over the whole
    // matrix.
    const float* w;
    std::size_t stride;
    const float* at(int k, int c) const { return w + static_cast<std::size_t>(k) * stride + c; }
    KESTRANE_VECTOR_CODE __m256 load(int k, int c) const { return _mm256_loadu_ps(at(k, c)); }
    KESTRANE_VECTOR_CODE __m256 loadTail(int k, int c, int, __m256i mask) const {
        return _mm256_maskload_ps(at(k, c), mask);
    }
    // Float weights carry no scale; the method exists so that fourRows can treat all row types
    // alike.
    float scaled(int, float sum) const { return sum; }
};

// The interleaved layout: per group of four rows, each block of 8 columns holds the four rows' values one
// after the other (row k of the block from column c at 4·c + 8·k), and the last t columns the same way, t
// values a row; the kernel reads it from first to last.
struct InterleavedRows {
    // With 11 columns, row 2 has its first block at 2 · 8 = 16 and its last 3 values at 4 · 8 + 2
    // · 3 = 38. The group ends at 44 = 4 · 11, so the layout has no padding.
    const float* w;
    KESTRANE_VECTOR_CODE __m256 load(int k, int c) const { return _mm256_loadu_ps(w + 4 * c + 8 * k); }
    KESTRANE_VECTOR_CODE __m256 loadTail(int k, int c, int t, __m256i mask) const {
        return _mm256_maskload_ps(w + 4 * c + k * t, mask);
    }
    float scaled(int, float sum) const { return sum; }
};

// Row-major int8 weights widened to float 8 at a time; a row's sum is scaled once at its end.
struct Int8Rows {
    const std::int8_t* w;
    std::size_t stride;
    const float* scales;
    const std::int8_t* at(int k, int c) const { return w + static_cast<std::size_t>(k) * stride + c; }
    KESTRANE_VECTOR_CODE static __m256 widen(const std::int8_t* p) {
        // Loads exactly 8 bytes, extends their signs to 32 bits and converts them to float.
        return _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    KESTRANE_VECTOR_CODE __m256 load(int k, int c) const { return widen(at(k, c)); }
    // The last 1 to 7 values one by one, so that nothing past the row is read.
    KESTRANE_VECTOR_CODE __m256 loadTail(int k, int c, int t, __m256i) const {
        // Aligned because the load below requires it. The zeros fill the lanes from t on, whose
        // input lanes are masked to 0 as well.
        alignas(32) std::int32_t last[8] = {};
        const std::int8_t* row = at(k, c);
        for (int i = 0; i < t; ++i)
            last[i] = row[i];
        return _mm256_cvtepi32_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(last)));
    }
    // The caller has already moved scales to the current group, so k counts within it.
    float scaled(int k, float sum) const { return sum * scales[k]; }
};

// Four rows at a time share every load of x, with two accumulators each: eight independent chains.
template <class Rows>
KESTRANE_VECTOR_CODE inline void fourRows(const Rows& w, int cols, const float* x, float* y, bool accumulate) {
    // The a sums take the first 8 columns of each step of 16 and the b sums the second 8. Which
    // sum gets the later blocks matches vectorDot, so a float row gives the same result in a group
    // of four as on its own.
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
    __m256 b0 = _mm256_setzero_ps(), b1 = _mm256_setzero_ps(), b2 = _mm256_setzero_ps(), b3 = _mm256_setzero_ps();
    int c = 0;
    for (; c + 16 <= cols; c += 16) {
        const __m256 xa = _mm256_loadu_ps(x + c);
        const __m256 xb = _mm256_loadu_ps(x + c + 8);
        a0 = _mm256_fmadd_ps(w.load(0, c), xa, a0);
        a1 = _mm256_fmadd_ps(w.load(1, c), xa, a1);
        a2 = _mm256_fmadd_ps(w.load(2, c), xa, a2);
        a3 = _mm256_fmadd_ps(w.load(3, c), xa, a3);
        b0 = _mm256_fmadd_ps(w.load(0, c + 8), xb, b0);
        b1 = _mm256_fmadd_ps(w.load(1, c + 8), xb, b1);
        b2 = _mm256_fmadd_ps(w.load(2, c + 8), xb, b2);
        b3 = _mm256_fmadd_ps(w.load(3, c + 8), xb, b3);
    }
    // A single block of 8 can remain after the steps of 16, and it goes to the a sums.
    if (c + 8 <= cols) {
        const __m256 xa = _mm256_loadu_ps(x + c);
        a0 = _mm256_fmadd_ps(w.load(0, c), xa, a0);
        a1 = _mm256_fmadd_ps(w.load(1, c), xa, a1);
        a2 = _mm256_fmadd_ps(w.load(2, c), xa, a2);
        a3 = _mm256_fmadd_ps(w.load(3, c), xa, a3);
        c += 8;
    }
    if (c < cols) {
        // The last 1 to 7 columns through a mask: nothing past the row or the input is read.
        const int t = cols - c;
        const __m256i mask = tailMask(t);
        const __m256 xa = _mm256_maskload_ps(x + c, mask);
        // The tail goes to the b sums, so it need not wait for the block just added to the a sums.
        b0 = _mm256_fmadd_ps(w.loadTail(0, c, t, mask), xa, b0);
        b1 = _mm256_fmadd_ps(w.loadTail(1, c, t, mask), xa, b1);
        b2 = _mm256_fmadd_ps(w.loadTail(2, c, t, mask), xa, b2);
        b3 = _mm256_fmadd_ps(w.loadTail(3, c, t, mask), xa, b3);
    }
    const float s[4] = {horizontalSum(_mm256_add_ps(a0, b0)), horizontalSum(_mm256_add_ps(a1, b1)),
                        horizontalSum(_mm256_add_ps(a2, b2)), horizontalSum(_mm256_add_ps(a3, b3))};
    // The scale is applied before the old output is added. Exactly four outputs are written, so
    // callers must have a full group of rows.
    for (int k = 0; k < 4; ++k)
        y[k] = accumulate ? y[k] + w.scaled(k, s[k]) : w.scaled(k, s[k]);
}

// The rows left over after the groups of four, one at a time.
KESTRANE_VECTOR_CODE void remainingRows(const float* weights, std::size_t stride, int rows, int cols, const float* x,
                                        float* y, bool accumulate) {
    // Takes 0 to 3 rows; with none, neither weights nor output are touched.
    for (int r = 0; r < rows; ++r) {
        const float sum = vectorDot(weights + static_cast<std::size_t>(r) * stride, x, cols);
        y[r] = accumulate ? y[r] + sum : sum;
    }
}

KESTRANE_VECTOR_CODE void vectorMatrixVector(const float* weights, std::size_t stride, int rows, int cols,
                                             const float* x, float* y, bool accumulate) {
    int r = 0;
    // With 10 rows, two groups cover rows 0 to 7 and remainingRows does 8 and 9.
    for (; r + 4 <= rows; r += 4)
        fourRows(RowMajorRows{weights + static_cast<std::size_t>(r) * stride, stride}, cols, x, y + r, accumulate);
    remainingRows(weights + static_cast<std::size_t>(r) * stride, stride, rows - r, cols, x, y + r, accumulate);
}

// The same sums over the interleaved layout: groups of four rows of 4·cols values each, then the rows left
// over as they are.
KESTRANE_VECTOR_CODE void vectorInterleavedMatrixVector(const float* weights, int rows, int cols, const float* x,
                                                        float* y, bool accumulate) {
    // A group holds its four rows without gaps, so advancing by this much lands on the next group,
    // or on the first left-over row.
    const std::size_t group = 4 * static_cast<std::size_t>(cols);
    int r = 0;
    for (; r + 4 <= rows; r += 4, weights += group)
        fourRows(InterleavedRows{weights}, cols, x, y + r, accumulate);
    // The left-over rows are plain row-major and packed, hence a stride of cols.
    remainingRows(weights, static_cast<std::size_t>(cols), rows - r, cols, x, y + r, accumulate);
}

KESTRANE_VECTOR_CODE void vectorInt8MatrixVector(const std::int8_t* weights, std::size_t stride, int rows, int cols,
                                                 const float* scales, const float* x, float* y, bool accumulate) {
    int r = 0;
    for (; r + 4 <= rows; r += 4)
        fourRows(Int8Rows{weights + static_cast<std::size_t>(r) * stride, stride, scales + r}, cols, x, y + r,
                 accumulate);
    // Moved past the finished groups, scales included, so k starts at 0 again for the left-over
    // rows.
    const Int8Rows rest{weights + static_cast<std::size_t>(r) * stride, stride, scales + r};
    for (int k = 0; k < rows - r; ++k) {
        // One accumulator here against two in fourRows, so a left-over row can round differently
        // from the same row inside a group.
        __m256 sum = _mm256_setzero_ps();
        int c = 0;
        for (; c + 8 <= cols; c += 8)
            sum = _mm256_fmadd_ps(rest.load(k, c), _mm256_loadu_ps(x + c), sum);
        if (c < cols) {
            const __m256i mask = tailMask(cols - c);
            sum = _mm256_fmadd_ps(rest.loadTail(k, c, cols - c, mask), _mm256_maskload_ps(x + c, mask), sum);
        }
        const float value = rest.scaled(k, horizontalSum(sum));
        y[r + k] = accumulate ? y[r + k] + value : value;
    }
}

// Lays out weights in the order InterleavedRows reads them. With 5 rows of 11 columns, it writes
// columns 0 to 7 of rows 0 to 3, then columns 8 to 10 of the same rows, then row 4 unchanged.
// Source and target must not overlap.
void vectorInterleave(const float* rowMajor, int rows, int cols, float* interleaved) {
    int r = 0;
    for (; r + 4 <= rows; r += 4) {
        const float* group = rowMajor + static_cast<std::size_t>(r) * cols;
        int c = 0;
        for (; c + 8 <= cols; c += 8) {
            // copy_n returns the position after the last value written, so the output pointer
            // advances by itself through blocks, tails and groups.
            for (int k = 0; k < 4; ++k)
                interleaved = std::copy_n(group + static_cast<std::size_t>(k) * cols + c, 8, interleaved);
        }
        // The test on c skips the tail when cols is a multiple of 8; c does not change in this
        // loop.
        for (int k = 0; k < 4 && c < cols; ++k)
            interleaved = std::copy_n(group + static_cast<std::size_t>(k) * cols + c, cols - c, interleaved);
    }
    std::copy_n(rowMajor + static_cast<std::size_t>(r) * cols, static_cast<std::size_t>(rows - r) * cols, interleaved);
}

// e^x for x in [-88, 88]: the exponent by rounding x·log2(e), the rest by a degree-6 polynomial.
KESTRANE_VECTOR_CODE inline __m256 vectorExp(__m256 x) {
    // The clamp keeps n within −127 to 127, so the exponent built below stays within its 8-bit
    // field; at −127 that field is 0 and so is the result. NaN turns into −88 here because the
    // maximum returns its second operand, so callers must put NaN back themselves.
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-88.0f)), _mm256_set1_ps(88.0f));
    // Adding 0.5 and taking the floor rounds to the nearest whole number. For x = 1, n is 1 and
    // about 0.3069 remains; e^0.3069 is about 1.359, and doubling it gives 2.718.
    const __m256 n = _mm256_floor_ps(_mm256_fmadd_ps(x, _mm256_set1_ps(1.44269504088896341f), _mm256_set1_ps(0.5f)));
    // ln 2 is subtracted in two parts. The first has so few bits that n times it is exact, and the
    // second, which is negative, corrects the rest, so the small remainder keeps its low digits.
    x = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), x);
    x = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), x);
    __m256 p = _mm256_set1_ps(1.9875691500e-4f);
    p = _mm256_fmadd_ps(p, x, _mm256_set1_ps(1.3981999507e-3f));
    p = _mm256_fmadd_ps(p, x, _mm256_set1_ps(8.3334519073e-3f));
    p = _mm256_fmadd_ps(p, x, _mm256_set1_ps(4.1665795894e-2f));
    p = _mm256_fmadd_ps(p, x, _mm256_set1_ps(1.6666665459e-1f));
    p = _mm256_fmadd_ps(p, x, _mm256_set1_ps(5.0000001201e-1f));
    // The terms 1 + x come in last, after the smaller higher powers, which keeps the rounding
    // error low.
    p = _mm256_fmadd_ps(p, _mm256_mul_ps(x, x), _mm256_add_ps(x, _mm256_set1_ps(1.0f)));
    // Builds 2^n directly by placing n + 127 in the exponent bits of a float: n = 1 gives 128 and
    // so 2.0.
    const __m256i exponent = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(p, _mm256_castsi256_ps(exponent));
}

// Near zero an odd polynomial; further out 1 − 2 / (e^{2|x|} + 1) with the sign put back. NaN stays NaN.
KESTRANE_VECTOR_CODE inline __m256 vectorTanh(__m256 x) {
    // Negative zero has just the sign bit set, so it serves as a mask both to remove the sign and
    // to restore it.
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    const __m256 magnitude = _mm256_andnot_ps(signMask, x);
    const __m256 z = _mm256_mul_ps(x, x);
    __m256 p = _mm256_set1_ps(-5.70498872745e-3f);
    p = _mm256_fmadd_ps(p, z, _mm256_set1_ps(2.06390887954e-2f));
    p = _mm256_fmadd_ps(p, z, _mm256_set1_ps(-5.37397155531e-2f));
    p = _mm256_fmadd_ps(p, z, _mm256_set1_ps(1.33314422036e-1f));
    p = _mm256_fmadd_ps(p, z, _mm256_set1_ps(-3.33332819422e-1f));
    // x + x · z · p is odd in x, so this branch keeps the sign without the mask.
    const __m256 small = _mm256_fmadd_ps(_mm256_mul_ps(p, z), x, x);
    // In single precision tanh has long since rounded to 1 at 20, so the cap changes no result and
    // keeps the exponent at 40 or less, well inside the range of vectorExp.
    const __m256 e = vectorExp(_mm256_mul_ps(_mm256_min_ps(magnitude, _mm256_set1_ps(20.0f)), _mm256_set1_ps(2.0f)));
    const __m256 large = _mm256_sub_ps(_mm256_set1_ps(1.0f),
                                       _mm256_div_ps(_mm256_set1_ps(2.0f), _mm256_add_ps(e, _mm256_set1_ps(1.0f))));
    const __m256 signedLarge = _mm256_or_ps(large, _mm256_and_ps(signMask, x));
    // Near 0 the other form subtracts two nearly equal numbers and loses digits, so the polynomial
    // takes over below 0.625. Both are computed for all lanes, and the blend picks one per lane.
    const __m256 isSmall = _mm256_cmp_ps(magnitude, _mm256_set1_ps(0.625f), _CMP_LT_OQ);
    const __m256 result = _mm256_blendv_ps(signedLarge, small, isSmall);
    // The minimum above replaces a NaN magnitude by 20, so without this blend NaN would come out
    // as a number.
    return _mm256_blendv_ps(result, x, _mm256_cmp_ps(x, x, _CMP_UNORD_Q));
}

KESTRANE_VECTOR_CODE void vectorTanhInPlace(float* values, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(values + i, vectorTanh(_mm256_loadu_ps(values + i)));
    // The last 0 to 7 values go through std::tanh, whose last bits can differ from vectorTanh, so
    // a result may depend slightly on its place in the array.
    for (; i < count; ++i)
        values[i] = std::tanh(values[i]);
}

KESTRANE_VECTOR_CODE void vectorLogisticInPlace(float* values, int count) {
    const __m256 one = _mm256_set1_ps(1.0f);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 x = _mm256_loadu_ps(values + i);
        // The exponent stops at 88, so far below zero the result stays at about 6e-39, where the
        // portable form reaches 0. nnSigmoidInPlace hides this difference by writing 0 below −40.
        const __m256 y = _mm256_div_ps(one, _mm256_add_ps(one, vectorExp(_mm256_sub_ps(_mm256_setzero_ps(), x))));
        // vectorExp loses NaN, so those lanes take the input back, as the portable form would
        // give.
        _mm256_storeu_ps(values + i, _mm256_blendv_ps(y, x, _mm256_cmp_ps(x, x, _CMP_UNORD_Q)));
    }
    for (; i < count; ++i)
        values[i] = 1.0f / (1.0f + std::exp(-values[i]));
}

// The initialisers are positional: both sets must follow the field order of KernelSet and change
// together with it.
constexpr KernelSet portableSet{
    "portable",  portableMatrixVector, portableInterleave,       portableInterleavedMatrixVector,
    portableDot, portableTanh,         portableInt8MatrixVector, portableLogistic};
constexpr KernelSet vectorSet{"avx2+fma", vectorMatrixVector, vectorInterleave,       vectorInterleavedMatrixVector,
                              vectorDot,  vectorTanhInPlace,  vectorInt8MatrixVector, vectorLogisticInPlace};

}  // namespace

const KernelSet& portableKernels() { return portableSet; }

// Returns null when the processor lacks AVX2 or FMA, so callers must test the pointer before using
// it.
const KernelSet* vectorKernels() {
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported ? &vectorSet : nullptr;
}

const KernelSet& activeKernels() {
    // Chosen once and kept for the life of the process, so weights interleaved through this set
    // are later read by the same set.
    static const KernelSet& chosen = vectorKernels() != nullptr ? *vectorKernels() : portableSet;
    return chosen;
}

}  // namespace kestrane::ai::layers
