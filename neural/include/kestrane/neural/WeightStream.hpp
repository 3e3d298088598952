#pragma once

#include "kestrane/neural/LayerWeights.hpp"

#include <cstddef>
#include <memory>
#include <vector>

namespace kestrane::ai::layers {

// The dense matrices of a network laid end to end in the order one step reads them, each interleaved for
// the active kernels (KernelSet::interleave), so that a step's products read one stream of weights from
// first to last instead of one allocation after another, each in four strands. Laying a matrix in moves
// its weights: `weights` is released and `interleaved` points at them here. The products are bit for bit
// those of the row-major weights.
//
// A stream of at least one huge page (2 MiB) lives on huge pages where the system grants them (rounded up
// to whole ones, so at most one page more): a step that finds its weights gone from the caches then waits
// for the weights alone, not also for a page-table walk every 4 KiB.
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
    // Whether its storage was asked for on huge pages (the system may still refuse them).
    bool onHugePages() const { return onHugePages_; }

private:
    struct Entry {
        LayerTensors* matrix;
        int taps, rows, cols;
    };
    struct Free {
        void operator()(float* values) const;
    };
    std::vector<Entry> queued_;
    std::unique_ptr<float[], Free> values_;
    std::size_t weightCount_ = 0;
    bool onHugePages_ = false;
};

}  // namespace kestrane::ai::layers
