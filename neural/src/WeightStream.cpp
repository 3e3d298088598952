/*
 * Packs the dense weights of several layers into one aligned block, in the order they were queued.
 * add() keeps only pointers, so the matrices must stay where they are until layOut() has
 * interleaved their taps, handed each matrix its place in the block and emptied its source vector.
 * Those places stay valid only as long as the block does.
 */
#include "kestrane/neural/WeightStream.hpp"

#include "kestrane/neural/Kernels.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace kestrane::ai::layers {
namespace {

// Each matrix starts on a cache line of its own.
constexpr std::size_t lineBytes = 64;
constexpr std::size_t lineValues = lineBytes / sizeof(float);
constexpr std::size_t hugePageBytes = std::size_t{2} << 20;

// With 4-byte floats a line holds 16 values, so 17 values take 32 and 0 stays 0.
std::size_t wholeLines(std::size_t values) { return (values + lineValues - 1) / lineValues * lineValues; }

std::size_t roundedUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

void WeightStream::Free::operator()(float* values) const { std::free(values); }

void WeightStream::add(LayerTensors& matrix, int taps, int rows, int cols) {
    if (matrix.sparse() || matrix.weights.empty())
        return;
    queued_.push_back({&matrix, taps, rows, cols});
}

void WeightStream::layOut() {
    std::size_t total = 0;
    for (const Entry& e : queued_)
        total += wholeLines(e.matrix->weights.size());
    // An empty queue still gets one line, so the size asked for is never zero.
    const std::size_t bytes = std::max(total, lineValues) * sizeof(float);
    onHugePages_ = bytes >= hugePageBytes;
    const std::size_t alignment = onHugePages_ ? hugePageBytes : lineBytes;
    // aligned_alloc is given a multiple of the alignment: 3 MiB becomes 4 MiB.
    const std::size_t allocated = roundedUp(bytes, alignment);
    values_.reset(static_cast<float*>(std::aligned_alloc(alignment, allocated)));
    if (!values_)
        throw std::bad_alloc();
    if (onHugePages_)
        madvise(values_.get(), allocated, MADV_HUGEPAGE);  // a hint: refused, the pages stay small
    // Pages are backed when first written, so the huge-page hint has to come before this.
    std::fill_n(values_.get(), allocated / sizeof(float), 0.0f);
    float* at = values_.get();
    const KernelSet& kernels = activeKernels();
    for (const Entry& e : queued_) {
        std::vector<float>& weights = e.matrix->weights;
        const std::size_t tapSize = static_cast<std::size_t>(e.rows) * e.cols;
        for (int j = 0; j < e.taps; ++j)
            kernels.interleave(weights.data() + j * tapSize, e.rows, e.cols, at + j * tapSize);
        e.matrix->interleaved = at;
        weightCount_ += weights.size();
        at += wholeLines(weights.size());
        // The swap releases the memory, which clear() would keep; the size must be read before it.
        std::vector<float>().swap(weights);
    }
    queued_.clear();
}

}  // namespace kestrane::ai::layers
