#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace kestrane::signal {

// Named layers in a layer-weights blob: a count of layers, each a name and a list of tensors (dimensions,
// then row-major float values), all little-endian. A stored dense or convolution weight tensor has shape
// [taps, inputs, outputs]; the loader hands it out as one row of inputs per output, per tap:
// W[(t × outputs + o) × inputs + i].

constexpr int largestLayerCount = 10000;
constexpr int largestDimensionCount = 10;

// The row-major offset Σ index[j] × Π_{m>j} dims[m]; n ≤ 0 gives 0.
int flatIndex(int n, const int* dims, const int* index);

struct DnnF0LayerLoad {
    enum Status {
        loaded,
        notFound,  // no layer of that name, or a malformed blob: the destination stays zero
        refused,   // a tensor does not fit its destination: the destination stays zero
    };
    Status status = notFound;
    std::string message;  // what the log should say when not loaded

    explicit operator bool() const { return status == loaded; }
};

// Sizes `weights` to inputCount × outputCount and `biases` to outputCount zeros, then copies the named
// layer into them. A layer without a bias tensor empties `biases` (no bias). Convolution layers pass
// inputCount = taps × inputs. Every tensor must have exactly the element count of its destination.
DnnF0LayerLoad dnnf0LoadLayer(std::span<const std::byte> blob, const std::string& name, std::vector<float>& weights,
                              std::vector<float>& biases, int inputCount, int outputCount);

// Copies the named layer into destinations the caller has sized: `weights` empty for a bias-only layer.
// `biases` is emptied when the layer has no bias tensor.
DnnF0LayerLoad dnnf0ParseLayerBlob(std::span<const std::byte> blob, const std::string& name, std::span<float> weights,
                                   std::vector<float>& biases);

// The layer names of a blob in stored order, and the byte count its layers take; empty when malformed.
struct DnnF0BlobLayout {
    std::vector<std::string> names;
    std::size_t endOffset = 0;
};
DnnF0BlobLayout dnnf0WalkLayerBlob(std::span<const std::byte> blob);

}  // namespace kestrane::signal
