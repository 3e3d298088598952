#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace kestrane::signal {

// The pitch network's view of a layer-weights blob (the network layers' container, kestrane/neural):
// a stored dense or convolution weight tensor [taps, inputs, outputs] comes out as one row of inputs per
// output, per tap: W[(t × outputs + o) × inputs + i].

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

// Copies the named layer's one-dimensional first tensor into `biases`, which the caller has sized; `biases`
// is emptied when the layer has no such tensor.
DnnF0LayerLoad dnnf0LoadBiases(std::span<const std::byte> blob, const std::string& name, std::vector<float>& biases);

// The layer names of a blob in stored order, and the byte count its layers take; empty when malformed.
struct DnnF0BlobLayout {
    std::vector<std::string> names;
    std::size_t endOffset = 0;
};
DnnF0BlobLayout dnnf0WalkLayerBlob(std::span<const std::byte> blob);

}  // namespace kestrane::signal
