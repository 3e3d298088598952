#include "kestrane/signal/DnnF0LayerWeights.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace kestrane::signal {

namespace {

struct TensorRecord {
    int dimensionCount = 0;
    std::array<int, largestDimensionCount> dims{};
    std::size_t elementCount = 0;
    std::size_t valuesOffset = 0;  // in the blob
};

struct LayerRecord {
    std::string_view name;
    std::vector<TensorRecord> tensors;
};

// Reads the blob front to back; every declared size is checked against the bytes that remain before it
// is used.
class BlobReader {
public:
    explicit BlobReader(std::span<const std::byte> blob) : blob_(blob) {}

    std::optional<std::int32_t> int32() {
        if (remaining() < 4)
            return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | std::to_integer<std::uint32_t>(blob_[offset_ + i]);
        offset_ += 4;
        return static_cast<std::int32_t>(value);
    }
    std::optional<std::uint8_t> byte() {
        if (remaining() < 1)
            return std::nullopt;
        return std::to_integer<std::uint8_t>(blob_[offset_++]);
    }
    std::optional<std::string_view> text(std::size_t length) {
        if (remaining() < length)
            return std::nullopt;
        const std::string_view view(reinterpret_cast<const char*>(blob_.data()) + offset_, length);
        offset_ += length;
        return view;
    }
    bool skip(std::size_t bytes) {
        if (remaining() < bytes)
            return false;
        offset_ += bytes;
        return true;
    }
    std::size_t offset() const { return offset_; }

private:
    std::size_t remaining() const { return blob_.size() - offset_; }

    std::span<const std::byte> blob_;
    std::size_t offset_ = 0;
};

std::optional<TensorRecord> parseTensor(BlobReader& reader) {
    TensorRecord tensor;
    const auto dimensionCount = reader.int32();
    if (!dimensionCount || *dimensionCount < 1 || *dimensionCount > largestDimensionCount)
        return std::nullopt;
    tensor.dimensionCount = *dimensionCount;
    tensor.elementCount = 1;
    for (int d = 0; d < tensor.dimensionCount; ++d) {
        const auto dim = reader.int32();
        if (!dim || *dim < 1)
            return std::nullopt;
        tensor.dims[d] = *dim;
        // The product is bounded by the blob's size, so it cannot overflow before it is refused.
        tensor.elementCount *= static_cast<std::size_t>(*dim);
        if (tensor.elementCount > (std::size_t{1} << 40))
            return std::nullopt;
    }
    tensor.valuesOffset = reader.offset();
    if (!reader.skip(tensor.elementCount * sizeof(float)))
        return std::nullopt;
    return tensor;
}

std::optional<std::vector<LayerRecord>> parseBlob(std::span<const std::byte> blob, std::size_t* end = nullptr) {
    BlobReader reader(blob);
    const auto layerCount = reader.int32();
    if (!layerCount || *layerCount < 0 || *layerCount > largestLayerCount)
        return std::nullopt;
    std::vector<LayerRecord> layers(static_cast<std::size_t>(*layerCount));
    for (LayerRecord& layer : layers) {
        const auto nameLength = reader.byte();
        if (!nameLength || *nameLength == 0)
            return std::nullopt;
        const auto name = reader.text(*nameLength);
        const auto tensorCount = reader.int32();
        if (!name || !tensorCount || *tensorCount < 0)
            return std::nullopt;
        layer.name = *name;
        for (std::int32_t t = 0; t < *tensorCount; ++t) {
            auto tensor = parseTensor(reader);
            if (!tensor)
                return std::nullopt;
            layer.tensors.push_back(*tensor);
        }
    }
    if (end != nullptr)
        *end = reader.offset();
    return layers;
}

float valueAt(std::span<const std::byte> blob, const TensorRecord& tensor, std::size_t index) {
    std::uint32_t bits = 0;
    const std::size_t at = tensor.valuesOffset + index * sizeof(float);
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | std::to_integer<std::uint32_t>(blob[at + i]);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

DnnF0LayerLoad refusal(const std::string& text) { return {DnnF0LayerLoad::refused, text}; }

std::string sizeMismatch(const std::string& name, std::size_t expected, const TensorRecord& tensor) {
    const int rows = tensor.dimensionCount >= 2 ? tensor.dims[tensor.dimensionCount - 2] : 1;
    return "ERROR: wrong size for layer " + name + " (expected: " + std::to_string(expected) +
           ", was: " + std::to_string(tensor.elementCount) + ")\n dimensions[-2:]=[" + std::to_string(rows) + "," +
           std::to_string(tensor.dims[tensor.dimensionCount - 1]) + "]";
}

// The stored tensor with its last two axes exchanged, so [taps, inputs, outputs] becomes one row of
// inputs per output, per tap.
void copyTransposed(std::span<const std::byte> blob, const TensorRecord& tensor, std::span<float> weights) {
    const int r = tensor.dimensionCount;
    const std::size_t rows = static_cast<std::size_t>(tensor.dims[r - 2]);
    const std::size_t columns = static_cast<std::size_t>(tensor.dims[r - 1]);
    const std::size_t matrix = rows * columns;
    for (std::size_t base = 0; base < tensor.elementCount; base += matrix) {
        for (std::size_t i = 0; i < rows; ++i) {
            for (std::size_t o = 0; o < columns; ++o)
                weights[base + o * rows + i] = valueAt(blob, tensor, base + i * columns + o);
        }
    }
}

// Each output's weights scaled to the stored gain over their length.
void normaliseWeights(std::span<const std::byte> blob, const TensorRecord& weightTensor, const TensorRecord& gain,
                      std::span<float> weights) {
    const int r = weightTensor.dimensionCount;
    if (r == 3 && weightTensor.dims[0] > 1) {
        const int taps = weightTensor.dims[0], inputs = weightTensor.dims[1], outputs = weightTensor.dims[2];
        for (int o = 0; o < outputs; ++o) {
            float squares = 0.0f;
            for (int t = 0; t < taps; ++t) {
                for (int i = 0; i < inputs; ++i) {
                    const float w = weights[(static_cast<std::size_t>(t) * outputs + o) * inputs + i];
                    squares += w * w;
                }
            }
            const float scale = valueAt(blob, gain, o) / std::sqrt(std::max(squares, 1e-8f));
            for (int t = 0; t < taps; ++t) {
                for (int i = 0; i < inputs; ++i)
                    weights[(static_cast<std::size_t>(t) * outputs + o) * inputs + i] *= scale;
            }
        }
        return;
    }
    const std::size_t rowLength = static_cast<std::size_t>(weightTensor.dims[r - 2]);
    const std::size_t rows = static_cast<std::size_t>(weightTensor.dims[r - 1]);
    for (std::size_t o = 0; o < rows; ++o) {
        float squares = 0.0f;
        for (std::size_t i = 0; i < rowLength; ++i)
            squares += weights[o * rowLength + i] * weights[o * rowLength + i];
        const float scale = valueAt(blob, gain, o) / std::sqrt(std::max(squares, 1e-8f));
        for (std::size_t i = 0; i < rowLength; ++i)
            weights[o * rowLength + i] *= scale;
    }
}

bool isGainTensor(const TensorRecord& tensor) {
    if (tensor.dimensionCount < 3)
        return false;
    for (int d = 0; d + 1 < tensor.dimensionCount; ++d) {
        if (tensor.dims[d] != 1)
            return false;
    }
    return true;
}

DnnF0LayerLoad copyNamedLayer(std::span<const std::byte> blob, const std::string& name,
                              const std::vector<LayerRecord>& layers, std::span<float> weights,
                              std::vector<float>& biases) {
    const auto layer = std::find_if(layers.begin(), layers.end(), [&](const LayerRecord& l) { return l.name == name; });
    if (layer == layers.end())
        return {DnnF0LayerLoad::notFound, "WARNING: " + name + " not loaded!"};
    const auto& tensors = layer->tensors;
    const bool hasWeights = !weights.empty();
    const int weightIndex = hasWeights ? 0 : -1;
    int biasIndex = weightIndex + 1;
    if (biasIndex >= static_cast<int>(tensors.size()) || tensors[biasIndex].dimensionCount != 1) {
        biases.clear();
        biasIndex = -1;
    }
    const int gainIndex = std::max(weightIndex, biasIndex) + 1;
    const TensorRecord* gain = gainIndex < static_cast<int>(tensors.size()) && isGainTensor(tensors[gainIndex])
                                   ? &tensors[gainIndex]
                                   : nullptr;

    if (hasWeights) {
        if (tensors.empty())
            return refusal("ERROR: layer " + name + " has no weight tensor");
        const TensorRecord& stored = tensors[0];
        if (stored.elementCount != weights.size())
            return refusal(sizeMismatch(name, weights.size(), stored));
        if (gain != nullptr && stored.dimensionCount >= 2) {
            const std::size_t outputs = static_cast<std::size_t>(stored.dims[stored.dimensionCount - 1]);
            if (gain->elementCount < outputs)
                return refusal("ERROR: gain of layer " + name + " has fewer values than outputs");
        }
        if (biasIndex >= 0 && tensors[biasIndex].elementCount != biases.size()) {
            return refusal(sizeMismatch(name + " bias", biases.size(), tensors[biasIndex]));
        }
        if (stored.dimensionCount == 1) {
            for (std::size_t i = 0; i < stored.elementCount; ++i)
                weights[i] = valueAt(blob, stored, i);
        } else {
            copyTransposed(blob, stored, weights);
            if (gain != nullptr)
                normaliseWeights(blob, stored, *gain, weights);
        }
    } else if (biasIndex >= 0 && tensors[biasIndex].elementCount != biases.size()) {
        return refusal(sizeMismatch(name, biases.size(), tensors[biasIndex]));
    }
    if (biasIndex >= 0) {
        for (std::size_t i = 0; i < biases.size(); ++i)
            biases[i] = valueAt(blob, tensors[biasIndex], i);
    }
    return {DnnF0LayerLoad::loaded, {}};
}

}  // namespace

int flatIndex(int n, const int* dims, const int* index) {
    int offset = 0;
    for (int j = 0; j < n; ++j)
        offset = offset * dims[j] + index[j];
    return offset;
}

DnnF0LayerLoad dnnf0ParseLayerBlob(std::span<const std::byte> blob, const std::string& name, std::span<float> weights,
                                   std::vector<float>& biases) {
    const auto layers = parseBlob(blob);
    if (!layers)
        return {DnnF0LayerLoad::notFound, "WARNING: " + name + " not loaded! (malformed layer weights)"};
    const DnnF0LayerLoad result = copyNamedLayer(blob, name, *layers, weights, biases);
    if (result.status == DnnF0LayerLoad::refused) {
        // Nothing of a refused layer is kept.
        std::fill(weights.begin(), weights.end(), 0.0f);
        std::fill(biases.begin(), biases.end(), 0.0f);
    }
    return result;
}

DnnF0LayerLoad dnnf0LoadLayer(std::span<const std::byte> blob, const std::string& name, std::vector<float>& weights,
                              std::vector<float>& biases, int inputCount, int outputCount) {
    weights.assign(static_cast<std::size_t>(inputCount) * outputCount, 0.0f);
    biases.assign(static_cast<std::size_t>(outputCount), 0.0f);
    return dnnf0ParseLayerBlob(blob, name, weights, biases);
}

DnnF0BlobLayout dnnf0WalkLayerBlob(std::span<const std::byte> blob) {
    DnnF0BlobLayout layout;
    const auto layers = parseBlob(blob, &layout.endOffset);
    if (!layers)
        return {};
    for (const LayerRecord& layer : *layers)
        layout.names.emplace_back(layer.name);
    return layout;
}

}  // namespace kestrane::signal
