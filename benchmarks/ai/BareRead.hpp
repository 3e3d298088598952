#pragma once

// The floor under a network that reads all its weights once per step: one pass over as many bytes, read from
// memory and summed so that no load is left out, on huge pages as the networks' weight streams are.
#include <emmintrin.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace kestrane::benchmarks {

class BareRead {
public:
    explicit BareRead(std::size_t bytes) : floats_(std::max<std::size_t>(bytes, 64) / 64 * 16) {
        constexpr std::size_t hugePage = std::size_t{2} << 20;
        const std::size_t allocated = (floats_ * sizeof(float) + hugePage - 1) / hugePage * hugePage;
        values_ = static_cast<float*>(std::aligned_alloc(hugePage, allocated));
        if (values_ == nullptr)
            throw std::bad_alloc();
        madvise(values_, allocated, MADV_HUGEPAGE);
        std::fill_n(values_, allocated / sizeof(float), 0.001f);
    }
    ~BareRead() { std::free(values_); }
    BareRead(const BareRead&) = delete;
    BareRead& operator=(const BareRead&) = delete;

    // One pass, a cache line at a time through four independent sums.
    void pass() {
        __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
        for (std::size_t i = 0; i < floats_; i += 16) {
            s0 = _mm_add_ps(s0, _mm_load_ps(values_ + i));
            s1 = _mm_add_ps(s1, _mm_load_ps(values_ + i + 4));
            s2 = _mm_add_ps(s2, _mm_load_ps(values_ + i + 8));
            s3 = _mm_add_ps(s3, _mm_load_ps(values_ + i + 12));
        }
        float sums[4];
        _mm_storeu_ps(sums, _mm_add_ps(_mm_add_ps(s0, s1), _mm_add_ps(s2, s3)));
        sink_ = sums[0] + sums[1] + sums[2] + sums[3];
    }

    std::size_t bytes() const { return floats_ * sizeof(float); }

private:
    std::size_t floats_;
    float* values_ = nullptr;
    volatile float sink_ = 0.0f;
};

}  // namespace kestrane::benchmarks
