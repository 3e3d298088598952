#include "kestrane/neural/WeightStream.hpp"

#include "kestrane/neural/Kernels.hpp"

#include <cstdint>

namespace kestrane::ai::layers {
namespace {

// Each matrix starts on a cache line of its own.
constexpr std::size_t lineBytes = 64;
constexpr std::size_t lineValues = lineBytes / sizeof(float);

std::size_t wholeLines(std::size_t values) { return (values + lineValues - 1) / lineValues * lineValues; }

}  // namespace

void WeightStream::add(LayerTensors& matrix, int taps, int rows, int cols) {
    if (matrix.sparse() || matrix.weights.empty())
        return;
    queued_.push_back({&matrix, taps, rows, cols});
}

void WeightStream::layOut() {
    std::size_t total = 0;
    for (const Entry& e : queued_)
        total += wholeLines(e.matrix->weights.size());
    values_.assign(total + lineValues, 0.0f);
    const std::size_t past = reinterpret_cast<std::uintptr_t>(values_.data()) % lineBytes / sizeof(float);
    float* at = values_.data() + (past == 0 ? 0 : lineValues - past);
    const KernelSet& kernels = activeKernels();
    for (const Entry& e : queued_) {
        std::vector<float>& weights = e.matrix->weights;
        const std::size_t tapSize = static_cast<std::size_t>(e.rows) * e.cols;
        for (int j = 0; j < e.taps; ++j)
            kernels.interleave(weights.data() + j * tapSize, e.rows, e.cols, at + j * tapSize);
        e.matrix->interleaved = at;
        weightCount_ += weights.size();
        at += wholeLines(weights.size());
        std::vector<float>().swap(weights);
    }
    queued_.clear();
}

}  // namespace kestrane::ai::layers
