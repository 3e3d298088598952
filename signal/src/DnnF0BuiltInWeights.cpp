/*
 * Supplies the network's weight blob, either as bytes embedded by the build or as values generated
 * from a fixed seed. Generation draws every tensor from one pseudo-random stream while a writer
 * appends the layers to its body, and the layer count goes in front only when the finished bytes
 * are taken. Because the stream is shared, adding or resizing a layer changes the values drawn
 * after it.
 */
#include "kestrane/signal/DnnF0BuiltInWeights.hpp"

#include <bit>
#include <cmath>
#include <cstring>

namespace kestrane::signal {

#ifdef KESTRANE_DNN_F0_EMBEDDED_WEIGHTS
// Written by the build from the weights file it was given.
extern const unsigned char dnnF0EmbeddedWeights[dnnF0BuiltInWeightsSize];
#endif

namespace {

// splitmix64: the same numbers on every platform and standard library.
class WeightSequence {
public:
    explicit WeightSequence(std::uint64_t seed) : state_(seed) {}
    float uniform(float bound) {
        state_ += 0x9e3779b97f4a7c15ULL;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        // The top 53 bits fit a double exactly, so unit stays below 1; a unit of 0.25 with bound
        // 0.1 gives -0.05.
        const double unit = static_cast<double>(z >> 11) * 0x1.0p-53;  // [0, 1)
        return static_cast<float>((2.0 * unit - 1.0) * bound);
    }
    std::vector<float> values(std::size_t count, float bound) {
        std::vector<float> out(count);
        for (float& v : out)
            v = uniform(bound);
        return out;
    }

private:
    std::uint64_t state_;
};

constexpr float biasBound = 0.1f;

void addDense(DnnF0LayerBlobWriter& writer, WeightSequence& sequence, const std::string& name, int taps, int inputs,
              int outputs, bool withBias) {
    // The declared count must match the addTensor calls that follow, as the writer does not check
    // it.
    writer.addLayer(name, withBias ? 2 : 1);
    // The bound shrinks with the number of inputs summed per output: 3 taps of 70 inputs give
    // 1/sqrt(210), about 0.069.
    const float bound = 1.0f / std::sqrt(static_cast<float>(taps * inputs));
    writer.addTensor({taps, inputs, outputs},
                     sequence.values(static_cast<std::size_t>(taps) * inputs * outputs, bound));
    if (withBias)
        writer.addTensor({outputs}, sequence.values(outputs, biasBound));
}

}  // namespace

void DnnF0LayerBlobWriter::putInt(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    // Low byte first whatever the host's byte order: 258 becomes 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i)
        body_.push_back(static_cast<std::byte>((bits >> (8 * i)) & 0xff));
}

void DnnF0LayerBlobWriter::putFloat(float value) { putInt(std::bit_cast<std::int32_t>(value)); }

void DnnF0LayerBlobWriter::addLayer(const std::string& name, int tensorCount) {
    ++layerCount_;
    // The length takes one byte, so a name may have at most 255 characters.
    body_.push_back(static_cast<std::byte>(name.size()));
    for (const char c : name)
        body_.push_back(static_cast<std::byte>(c));
    putInt(tensorCount);
}

void DnnF0LayerBlobWriter::addTensor(std::initializer_list<int> dims, const std::vector<float>& values) {
    putInt(static_cast<std::int32_t>(dims.size()));
    for (const int d : dims)
        putInt(d);
    for (const float v : values)
        putFloat(v);
}

// The count goes through a second writer to get the same byte order; body_ stays untouched, so
// layers can still be added and the bytes taken again.
std::vector<std::byte> DnnF0LayerBlobWriter::bytes() const {
    DnnF0LayerBlobWriter header;
    header.putInt(layerCount_);
    std::vector<std::byte> out = header.body_;
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
}

std::vector<std::byte> generateDnnF0Weights(std::uint64_t seed) {
    DnnF0LayerBlobWriter writer;
    WeightSequence sequence(seed);
    for (int layer = 0; layer < 3; ++layer) {
        addDense(writer, sequence, "ENCODER_l" + std::to_string(layer) + "_skip", 1, 70, 120, false);
    }
    for (int layer = 0; layer < 3; ++layer) {
        const std::string name = "ENCODER_l" + std::to_string(layer);
        addDense(writer, sequence, name + "_res_tanh", 3, 70, 70, true);
        addDense(writer, sequence, name + "_res_sigmoid", 3, 70, 70, true);
    }
    addDense(writer, sequence, "ENCODER_initial_causal_conv", 1, 150, 70, true);
    // The skip layers above carry no biases; these 120 values, as many as each of them has
    // outputs, form a single-tensor layer.
    writer.addLayer("ENCODER_skip_biases", 1);
    writer.addTensor({120}, sequence.values(120, biasBound));
    addDense(writer, sequence, "enc_out1", 1, 120, 120, true);
    addDense(writer, sequence, "enc_out2", 1, 120, 2, true);
    return writer.bytes();
}

std::span<const std::byte> dnnF0BuiltInWeights() {
#ifdef KESTRANE_DNN_F0_EMBEDDED_WEIGHTS
    return std::as_bytes(std::span(dnnF0EmbeddedWeights));
#else
    // Built once, on the first call, under thread-safe static initialisation, and kept so that the
    // returned span stays valid.
    static const std::vector<std::byte> generated = generateDnnF0Weights(0x4b65737472616e65ULL);
    return generated;
#endif
}

bool dnnF0BuiltInWeightsAreTrained() {
#ifdef KESTRANE_DNN_F0_EMBEDDED_WEIGHTS
    return true;
#else
    return false;
#endif
}

}  // namespace kestrane::signal
