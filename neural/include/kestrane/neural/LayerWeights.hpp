#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::ai::layers {

// A malformed weights file, or a layer whose tensors do not fit what the network asks for: the voice that
// needs it is not built, and nothing else is affected.
class LayerWeightsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct WeightTensor {
    std::vector<std::int32_t> dims;  // 1 to 10 dimensions, each at least 1
    std::vector<float> values;       // row-major, the last dimension varying fastest
};

struct WeightLayer {
    std::string name;  // 1 to 127 bytes
    std::vector<WeightTensor> tensors;
    bool loaded = false;  // set by the loader when it copied anything from the layer
};

// Named layers of float tensors, as a weights file holds them (little-endian): an int32 layer count; per
// layer a one-byte name length, the name, an int32 tensor count; per tensor an int32 dimension count, the
// int32 dimensions and the float32 values.
class LayerWeightsContainer {
public:
    static constexpr int largestLayerCount = 10000;
    static constexpr int largestDimensionCount = 10;
    static constexpr int largestNameLength = 127;

    LayerWeightsContainer() = default;
    explicit LayerWeightsContainer(std::vector<WeightLayer> layers) : layers_(std::move(layers)) {}

    // Every declared count is checked against the bytes that remain before it is used; a malformed file
    // throws LayerWeightsError whose text begins "T_FileLayerWeightsContainer::load => ".
    static LayerWeightsContainer parse(std::span<const std::byte> bytes);
    std::vector<std::byte> serialise() const;
    // The bytes serialise() writes, which are the bytes parse() read.
    std::size_t serialisedSize() const;

    const std::vector<WeightLayer>& layers() const { return layers_; }
    // The first layer whose name equals `name` byte for byte, or null.
    WeightLayer* find(std::string_view name);

private:
    std::vector<WeightLayer> layers_;
};

// One layer's arrays as the kernels read them: weights with the file's last two dimensions exchanged (one
// row of inputs per output), a bias of one value per output (empty: the layer has none), and, when packed,
// the sparse form: nnz kept weights per row and the gap table (one entry more than the kept weights).
// A network that moved the dense weights into its WeightStream leaves `weights` empty and `interleaved`
// pointing at them there.
struct LayerTensors {
    std::vector<float> weights;
    std::vector<float> bias;
    std::vector<std::int32_t> gaps;
    int nnz = 0;
    const float* interleaved = nullptr;

    bool sparse() const { return !gaps.empty(); }
    const float* biasOrNull() const { return bias.empty() ? nullptr : bias.data(); }
};

struct LoadRequest {
    int rows = 0;               // the weights are rows × cols values (a convolution: taps × inputs by outputs)
    int cols = 0;               // the bias is cols values
    bool weights = true;        // false: a bias-only layer, its first tensor taken as the bias
    bool transpose = true;      // exchange the last two dimensions of the weight tensor
    bool normalise = true;      // apply a weight-normalisation gain tensor when the layer has one
    bool sparse = false;        // pack the weights by the layer's mask tensor when it has one
    bool keepZeroBias = false;  // a layer without a bias keeps `cols` zeros instead of none

    static LoadRequest arrays(int rows, int cols) { return {rows, cols}; }
    static LoadRequest vectors(int rows, int cols) {
        LoadRequest request{rows, cols};
        request.keepZeroBias = true;
        return request;
    }
    static LoadRequest biasOnly(int count) {
        LoadRequest request{0, count};
        request.weights = false;
        request.keepZeroBias = true;
        return request;
    }
};

// What building a network met: layers it did not find (left at zero, as weights files may omit layers),
// by name, and layers it refused (a tensor that does not fit: the network must not run).
struct LoadReport {
    std::vector<std::string> missing;
    std::vector<std::string> refused;

    // Throws LayerWeightsError with the first refusal.
    void throwIfRefused() const;
};

enum class LoadStatus { loaded, missing, refused };

// Sizes `out` to zeros (weights rows × cols, bias cols), then fills it from the layer named exactly `name`.
// A refused layer keeps only zeros, and nothing is written past any array.
LoadStatus loadLayer(LayerWeightsContainer& container, std::string_view name, const LoadRequest& request,
                     LayerTensors& out, LoadReport& report);

}  // namespace kestrane::ai::layers
