#pragma once

#include "kestrane/neural/LayerWeights.hpp"

#include <cstddef>
#include <vector>

namespace kestrane::ai::layers {

// The dense matrices of a network laid end to end in the order one step reads them, each interleaved for
// the active kernels (KernelSet::interleave), so that a step's products read one stream of weights from
// first to last instead of one allocation after another, each in four strands. Laying a matrix in moves
// its weights: `weights` is released and `interleaved` points at them here. The products are bit for bit
// those of the row-major weights.
class WeightStream {
public:
    WeightStream() = default;
    WeightStream(const WeightStream&) = delete;
    WeightStream& operator=(const WeightStream&) = delete;

    // Queues a matrix of `taps` blocks of rows × cols weights (a convolution's taps one after the other), in
    // reading order. A sparse or empty matrix stays as it is.
    void add(LayerTensors& matrix, int taps, int rows, int cols);
    // Moves every queued matrix into the stream; once, after the last add.
    void layOut();
    // The weights the stream holds.
    std::size_t weightCount() const { return weightCount_; }

private:
    struct Entry {
        LayerTensors* matrix;
        int taps, rows, cols;
    };
    std::vector<Entry> queued_;
    std::vector<float> values_;
    std::size_t weightCount_ = 0;
};

}  // namespace kestrane::ai::layers
