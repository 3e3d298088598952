#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace kestrane::signal {

// The layer-weights blob of the built-in pitch network: 13 layers, 557659 bytes. Unless the build embeds a
// trained weights file (the KESTRANE_DNN_F0_WEIGHTS option), these are untrained values from a fixed
// generator: every path of the network runs, but the pitch it answers means nothing.
constexpr std::size_t dnnF0BuiltInWeightsSize = 557659;
std::span<const std::byte> dnnF0BuiltInWeights();
bool dnnF0BuiltInWeightsAreTrained();

// Writes a layer-weights blob: layers in order, each a name and its tensors (dimensions, row-major values).
class DnnF0LayerBlobWriter {
public:
    void addLayer(const std::string& name, int tensorCount);
    void addTensor(std::initializer_list<int> dims, const std::vector<float>& values);
    std::vector<std::byte> bytes() const;

private:
    void putInt(std::int32_t value);
    void putFloat(float value);

    int layerCount_ = 0;
    std::vector<std::byte> body_;
};

// The untrained weights: each value uniform in ±1/√(fan-in) from a fixed seed, biases in ±0.1.
std::vector<std::byte> generateDnnF0Weights(std::uint64_t seed);

}  // namespace kestrane::signal
