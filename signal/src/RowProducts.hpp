#pragma once

#include <cstddef>

namespace kestrane::signal {

// Adds Σ_{i in [first, last)} row_r[i] × x[i] to sums[r] for `rows` consecutive rows `stride` floats apart,
// each sum in input order (the layers' results depend on it). Four rows go together, so their additions
// overlap instead of each waiting for the one before.
inline void addRowProducts(const float* firstRow, std::size_t stride, int rows, const float* x, int first, int last,
                           float* sums) {
    int r = 0;
    for (; r + 4 <= rows; r += 4) {
        const float* a = firstRow + r * stride;
        const float* b = a + stride;
        const float* c = b + stride;
        const float* d = c + stride;
        float s0 = sums[r], s1 = sums[r + 1], s2 = sums[r + 2], s3 = sums[r + 3];
        for (int i = first; i < last; ++i) {
            const float v = x[i];
            s0 += a[i] * v;
            s1 += b[i] * v;
            s2 += c[i] * v;
            s3 += d[i] * v;
        }
        sums[r] = s0;
        sums[r + 1] = s1;
        sums[r + 2] = s2;
        sums[r + 3] = s3;
    }
    for (; r < rows; ++r) {
        const float* a = firstRow + r * stride;
        float s = sums[r];
        for (int i = first; i < last; ++i)
            s += a[i] * x[i];
        sums[r] = s;
    }
}

}  // namespace kestrane::signal
