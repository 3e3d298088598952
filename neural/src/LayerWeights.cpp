/*
 * Reads and writes named layers of float tensors in a little-endian binary format, and turns one
 * stored layer into the arrays a network computes with. Parsing checks counts against the bytes
 * that are left and throws on the first malformed field, so a file gives a whole container or
 * none. Loading is gentler: it finds a layer by name, tells bias, gain and mask apart by position
 * and shape, then transposes, normalises and packs in that order. A layer that is absent or does
 * not fit yields zeros and an entry in the caller's LoadReport, which can be turned into an
 * exception after further layers were tried.
 */
#include "kestrane/neural/LayerWeights.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace kestrane::ai::layers {
namespace {

constexpr const char* loadPrefix = "T_FileLayerWeightsContainer::load => ";

// Cursor over bytes it views but does not own, so the buffer must outlive it. int32() and byte()
// test the remaining length and return nullopt without moving; text() and floats() rely on the
// caller's test. offset_ must not pass the end, because remaining() subtracts unsigned numbers and
// would wrap to a huge count.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::byte> bytes) : bytes_(bytes) {}

    std::size_t remaining() const { return bytes_.size() - offset_; }

    std::optional<std::int32_t> int32() {
        if (remaining() < 4)
            return std::nullopt;
        // Assembled from the last byte down, so the result does not depend on the machine's byte
        // order: 2C 01 00 00 becomes 0x0000012C = 300.
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | std::to_integer<std::uint32_t>(bytes_[offset_ + i]);
        offset_ += 4;
        return static_cast<std::int32_t>(value);
    }
    std::optional<std::uint8_t> byte() {
        if (remaining() < 1)
            return std::nullopt;
        return std::to_integer<std::uint8_t>(bytes_[offset_++]);
    }
    std::string text(std::size_t length) {
        std::string value(reinterpret_cast<const char*>(bytes_.data()) + offset_, length);
        offset_ += length;
        return value;
    }
    // The caller has checked that count values remain. One copy where the machine keeps the file's byte order.
    void floats(float* out, std::size_t count) {
        if constexpr (std::endian::native == std::endian::little) {
            // Copied rather than read through a cast pointer: names of varying length precede the
            // values, so the offset need not be a multiple of four.
            std::memcpy(out, bytes_.data() + offset_, count * sizeof(float));
            offset_ += count * sizeof(float);
        } else {
            for (std::size_t i = 0; i < count; ++i)
                out[i] = std::bit_cast<float>(static_cast<std::uint32_t>(*int32()));
        }
    }

private:
    std::span<const std::byte> bytes_;
    std::size_t offset_ = 0;
};

// Does not return, which lets the parsing code dereference an optional straight after testing it.
[[noreturn]] void refuseFile(const std::string& what) { throw LayerWeightsError(loadPrefix + what); }

WeightTensor parseTensor(ByteReader& reader, const std::string& layer) {
    const auto dimensionCount = reader.int32();
    if (!dimensionCount || *dimensionCount < 1 || *dimensionCount > LayerWeightsContainer::largestDimensionCount)
        refuseFile("Invalid number of dimensions in layer " + layer);
    WeightTensor tensor;
    std::size_t count = 1;
    for (int d = 0; d < *dimensionCount; ++d) {
        const auto dim = reader.int32();
        if (!dim || *dim < 1)
            refuseFile("Invalid shape for layer " + layer);
        tensor.dims.push_back(*dim);
        // The values must fit in what is left of the file, which bounds the product long before it overflows.
        count *= static_cast<std::size_t>(*dim);
        // Tested after each dimension so that the next multiplication starts from a bounded count.
        // Dimensions still unread are part of remaining(), so only the test after the last one is
        // exact, and that is the one floats() relies on. For [2, 3] it needs 24 bytes.
        if (count > reader.remaining() / 4)
            refuseFile("Invalid shape for layer " + layer + " (more values than the file holds)");
    }
    tensor.values.resize(count);
    reader.floats(tensor.values.data(), count);
    return tensor;
}

void putInt(std::vector<std::byte>& out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::byte>((bits >> (8 * i)) & 0xffu));
}

std::size_t elementCount(const WeightTensor& tensor) { return tensor.values.size(); }

// Row-major copy of a tensor [..., M, N] into [..., N, M].
void copyTransposed(const WeightTensor& tensor, float* out) {
    // Needs at least two dimensions, and room for values.size() floats in out. With dims [2, 3]
    // the values 1 2 3 4 5 6 come out as 1 4 2 5 3 6.
    const std::size_t n = static_cast<std::size_t>(tensor.dims.back());
    const std::size_t m = static_cast<std::size_t>(tensor.dims[tensor.dims.size() - 2]);
    if (tensor.values.empty())  // a container built in memory may hold a dimension of 0; a file never does
        return;
    // Leading dimensions collapse into a number of M×N blocks, each transposed by itself. The
    // return above keeps this division from meeting a zero.
    const std::size_t blocks = tensor.values.size() / (m * n);
    for (std::size_t b = 0; b < blocks; ++b) {
        const float* from = tensor.values.data() + b * m * n;
        float* to = out + b * m * n;
        for (std::size_t row = 0; row < m; ++row)
            for (std::size_t column = 0; column < n; ++column)
                to[column * m + row] = from[row * n + column];
    }
}

bool allFinite(const std::vector<float>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// A gain is recognised by shape alone: [1, 1, 64] qualifies, [64] and [1, 64] do not.
bool isGain(const WeightTensor& tensor) {
    return tensor.dims.size() >= 3 &&
           std::all_of(tensor.dims.begin(), tensor.dims.end() - 1, [](std::int32_t d) { return d == 1; });
}

std::string sizeMessage(std::string_view name, long long expected, const WeightTensor& tensor) {
    const auto& dims = tensor.dims;
    const std::string last2 = dims.size() >= 2
                                  ? std::to_string(dims[dims.size() - 2]) + "," + std::to_string(dims.back())
                                  : std::to_string(dims.back());
    return "ERROR: wrong size for layer " + std::string(name) + " (expected: " + std::to_string(expected) +
           ", was: " + std::to_string(elementCount(tensor)) + ")\n dimensions[-2:]=[" + last2 + "]";
}

// Scales groups of weights to the gain over their norm: per output of a convolution [A, B, D] (A > 1),
// else per row of M values of the last two dimensions [M, N].
std::optional<std::string> normalise(const WeightTensor& weightTensor, const WeightTensor& gain, float* weights) {
    const auto& dims = weightTensor.dims;
    if (dims.size() < 2)
        return std::nullopt;
    // The floor gives a group of zeros the finite factor g / 0.0001, so it stays zero instead of
    // becoming 0 · ∞ = NaN. A group 3, 4 with gain 10 has norm 5 and factor 2, and becomes 6, 8.
    auto scale = [&](float g, float sumOfSquares) { return g / std::sqrt(std::max(sumOfSquares, 1e-8f)); };
    if (dims.size() == 3 && dims[0] > 1) {
        const std::size_t a = dims[0], b = dims[1], d = dims[2];
        if (gain.values.size() < d)
            return "its gain holds fewer values than it has outputs";
        // The index follows the transposed layout [A, D, B], while dims still describe the stored
        // [A, B, D]. The inputs of one output are therefore A runs of B values, D·B apart, and one
        // norm spans them together.
        for (std::size_t out = 0; out < d; ++out) {
            float s = 0.0f;
            for (std::size_t i = 0; i < a; ++i)
                for (std::size_t j = 0; j < b; ++j)
                    s += weights[(i * d + out) * b + j] * weights[(i * d + out) * b + j];
            const float factor = scale(gain.values[out], s);
            for (std::size_t i = 0; i < a; ++i)
                for (std::size_t j = 0; j < b; ++j)
                    weights[(i * d + out) * b + j] *= factor;
        }
        return std::nullopt;
    }
    const std::size_t m = dims[dims.size() - 2], n = dims.back();
    if (gain.values.size() < n)
        return "its gain holds fewer values than it has outputs";
    for (std::size_t row = 0; row < n; ++row) {
        float* values = weights + row * m;
        float s = 0.0f;
        for (std::size_t i = 0; i < m; ++i)
            s += values[i] * values[i];
        const float factor = scale(gain.values[row], s);
        for (std::size_t i = 0; i < m; ++i)
            values[i] *= factor;
    }
    return std::nullopt;
}

// Packs rows of N inputs (row r = k·M + m) to the weights whose mask is positive, and a gap table of the
// masked-out positions before each kept one. Every row must keep as many weights as the first.
std::optional<std::string> pack(const WeightTensor& weightTensor, const WeightTensor& mask, bool transpose,
                                LayerTensors& out) {
    // The shapes must match exactly, since the mask is transposed like the weights and then read
    // with the same index.
    if (mask.dims != weightTensor.dims)
        return "its mask does not have the shape of its weights";
    if (weightTensor.dims.size() < 2)
        return "one-dimensional weights cannot be packed";
    std::vector<float> maskValues(mask.values.size());
    if (transpose)
        copyTransposed(mask, maskValues.data());
    else
        std::copy(mask.values.begin(), mask.values.end(), maskValues.begin());
    const auto& dims = weightTensor.dims;
    const std::size_t n = dims[dims.size() - 2];
    const std::size_t rows = maskValues.size() / n;
    const auto keptIn = [&](std::size_t row) {
        return std::count_if(maskValues.begin() + row * n, maskValues.begin() + (row + 1) * n,
                             [](float v) { return v > 0.0f; });
    };
    // One nnz serves the whole matrix, so row r starts at r · nnz and no table of row starts is
    // kept. Rows with differing counts would break that, hence the refusal.
    const auto nnz = keptIn(0);
    for (std::size_t row = 1; row < rows; ++row) {
        if (keptIn(row) != nnz)
            return "its mask keeps " + std::to_string(keptIn(row)) + " weights in row " + std::to_string(row) +
                   " and " + std::to_string(nnz) + " in row 0";
    }
    std::vector<float> packed(rows * nnz, 0.0f);
    // The extra slot takes the masked-out positions that follow the last kept weight of the last
    // row.
    std::vector<std::int32_t> gaps(rows * nnz + 1, 0);
    for (std::size_t row = 0; row < rows; ++row) {
        std::size_t entry = row * nnz;
        // Clears what the previous row's trailing masked-out positions added here. A row with mask
        // 0 1 0 0 1 0 has gaps 1 and 2; its last zero is counted in the next row's first slot and
        // must not stay there.
        gaps[entry] = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (maskValues[row * n + i] > 0.0f) {
                packed[entry] = out.weights[row * n + i];
                ++entry;
            } else {
                ++gaps[entry];
            }
        }
    }
    out.weights = std::move(packed);
    out.gaps = std::move(gaps);
    out.nnz = static_cast<int>(nnz);
    return std::nullopt;
}

// Puts zeros in place of anything half loaded, drops the gap table and records the reason, so the
// caller can go on with other layers and decide later whether to throw. A reason that already
// starts with the error prefix, as sizeMessage() makes it, is kept as it is.
LoadStatus refuse(std::string_view name, const std::string& why, const LoadRequest& request, LayerTensors& out,
                  LoadReport& report) {
    std::fill(out.weights.begin(), out.weights.end(), 0.0f);
    out.bias.assign(static_cast<std::size_t>(request.cols), 0.0f);
    out.gaps.clear();
    out.nnz = 0;
    report.refused.push_back(why.rfind("ERROR: ", 0) == 0 ? why
                                                          : "ERROR: layer " + std::string(name) + " refused: " + why);
    return LoadStatus::refused;
}

}  // namespace

// Expects a layer count, then per layer a length byte, the name, a tensor count and the tensors.
// The first bad field throws, so no partial container is returned; bytes after the last layer are
// not looked at.
LayerWeightsContainer LayerWeightsContainer::parse(std::span<const std::byte> bytes) {
    ByteReader reader(bytes);
    const auto layerCount = reader.int32();
    if (!layerCount || *layerCount < 0 || *layerCount > largestLayerCount)
        refuseFile("Invalid number of layers: " + (layerCount ? std::to_string(*layerCount) : std::string("none")));
    std::vector<WeightLayer> layers(static_cast<std::size_t>(*layerCount));
    for (auto& layer : layers) {
        const auto nameLength = reader.byte();
        if (!nameLength || *nameLength < 1 || *nameLength > largestNameLength || reader.remaining() < *nameLength)
            refuseFile("Invalid name length: " + (nameLength ? std::to_string(*nameLength) : std::string("none")));
        layer.name = reader.text(*nameLength);
        const auto tensorCount = reader.int32();
        // Each tensor takes at least 8 bytes, which bounds the count by what is left of the file.
        if (!tensorCount || *tensorCount < 0 || static_cast<std::size_t>(*tensorCount) > reader.remaining() / 8)
            refuseFile("Invalid number of weights in layer " + layer.name);
        for (int t = 0; t < *tensorCount; ++t)
            layer.tensors.push_back(parseTensor(reader, layer.name));
    }
    return LayerWeightsContainer(std::move(layers));
}

// Writes the fields in the order parse() reads them; a change to one needs the same change in the
// other and in serialisedSize(). The name's length goes into one byte, so it has to stay within
// what parse() accepts. Floats go out as bit patterns, without rounding.
std::vector<std::byte> LayerWeightsContainer::serialise() const {
    std::vector<std::byte> out;
    putInt(out, static_cast<std::int32_t>(layers_.size()));
    for (const auto& layer : layers_) {
        out.push_back(static_cast<std::byte>(layer.name.size()));
        for (char c : layer.name)
            out.push_back(static_cast<std::byte>(c));
        putInt(out, static_cast<std::int32_t>(layer.tensors.size()));
        for (const auto& tensor : layer.tensors) {
            putInt(out, static_cast<std::int32_t>(tensor.dims.size()));
            for (auto d : tensor.dims)
                putInt(out, d);
            for (float v : tensor.values)
                putInt(out, static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(v)));
        }
    }
    return out;
}

// Adds up the bytes serialise() writes. One layer named ab with a [2, 3] tensor takes 4 + (1 + 2 +
// 4) + (4 + 8 + 24) = 47.
std::size_t LayerWeightsContainer::serialisedSize() const {
    std::size_t size = 4;
    for (const auto& layer : layers_) {
        size += 1 + layer.name.size() + 4;
        for (const auto& tensor : layer.tensors)
            size += 4 + 4 * tensor.dims.size() + 4 * tensor.values.size();
    }
    return size;
}

// With duplicate names the first layer wins. The pointer leads into layers_, so it is good only
// while the container lives and that vector is left alone.
WeightLayer* LayerWeightsContainer::find(std::string_view name) {
    for (auto& layer : layers_) {
        if (layer.name == name)
            return &layer;
    }
    return nullptr;
}

// Only refusals throw, and only the first reason is carried; missing layers pass.
void LoadReport::throwIfRefused() const {
    if (!refused.empty())
        throw LayerWeightsError(refused.front());
}

// Expects the tensors in the order weights, bias, gain, mask, where the last three may be absent.
// The test for finite values comes at the end because normalising can itself overflow; after
// packing it sees just the kept weights.
LoadStatus loadLayer(LayerWeightsContainer& container, std::string_view name, const LoadRequest& request,
                     LayerTensors& out, LoadReport& report) {
    // Widened before multiplying: 100000 × 100000 does not fit an int and could slip past the
    // range test below.
    const long long expected = static_cast<long long>(request.rows) * request.cols;
    out.weights.assign(request.weights ? static_cast<std::size_t>(std::max(expected, 0LL)) : 0, 0.0f);
    out.bias.assign(static_cast<std::size_t>(std::max(request.cols, 0)), 0.0f);
    out.gaps.clear();
    out.nnz = 0;
    if (request.rows < 0 || request.cols < 0 || expected > std::numeric_limits<std::int32_t>::max())
        return refuse(name, "its requested size is out of range", request, out, report);

    WeightLayer* layer = container.find(name);
    if (layer == nullptr) {
        report.missing.emplace_back(name);
        return LoadStatus::missing;
    }
    const auto& tensors = layer->tensors;
    const int weightsAt = request.weights ? 0 : -1;
    // The bias is looked for right after the weights, or first when no weights are requested, and
    // is known by having a single dimension.
    int biasAt = weightsAt + 1;
    if (biasAt >= static_cast<int>(tensors.size()) || tensors[biasAt].dims.size() != 1) {
        biasAt = -1;
        if (!request.keepZeroBias)
            out.bias.clear();
    }
    // Without a bias the gain moves up by one place. Weights, bias, gain, mask sit at 0, 1, 2, 3;
    // with weights and gain alone the gain is at 1 and also the last tensor, so hasMask has to
    // exclude it.
    const int gainAt = std::max(weightsAt, biasAt) + 1;
    const bool hasGain = gainAt < static_cast<int>(tensors.size()) && isGain(tensors[gainAt]);

    if (request.weights) {
        if (tensors.empty())
            return refuse(name, "it holds no weights", request, out, report);
        const WeightTensor& weights = tensors[0];
        // Only the number of values has to agree, not the shape: a request for 6 rows by 4 columns
        // accepts a stored [2, 3, 4].
        if (static_cast<long long>(weights.values.size()) != expected)
            return refuse(name, sizeMessage(name, expected, weights), request, out, report);
        if (weights.dims.size() >= 2 && request.transpose)
            copyTransposed(weights, out.weights.data());
        else
            std::copy(weights.values.begin(), weights.values.end(), out.weights.begin());
    }
    if (biasAt >= 0) {
        const WeightTensor& bias = tensors[biasAt];
        if (bias.values.size() != static_cast<std::size_t>(request.cols))
            return refuse(
                name,
                "its bias holds " + std::to_string(bias.values.size()) + " values, not " + std::to_string(request.cols),
                request, out, report);
        std::copy(bias.values.begin(), bias.values.end(), out.bias.begin());
    }
    // Has to precede packing, because normalise() indexes the dense layout. Weights the mask will
    // remove still count in the norm.
    if (request.weights && request.normalise && hasGain) {
        if (const auto why = normalise(tensors[0], tensors[gainAt], out.weights.data()))
            return refuse(name, *why, request, out, report);
    }
    const int maskAt = static_cast<int>(tensors.size()) - 1;
    const bool hasMask = maskAt > std::max(weightsAt, biasAt) && !(hasGain && maskAt == gainAt);
    if (request.weights && request.sparse && hasMask) {
        if (const auto why = pack(tensors[0], tensors[maskAt], request.transpose, out))
            return refuse(name, *why, request, out, report);
    }
    // A value that is not a number would reach every output the layer feeds, whatever the input.
    if (!allFinite(out.weights) || !allFinite(out.bias))
        return refuse(name,
                      std::string(allFinite(out.weights) ? "its bias holds" : "its weights hold") +
                          " values that are not finite numbers",
                      request, out, report);
    // A bias-only request that found no bias leaves the mark as it was, though the returned status
    // is still loaded.
    layer->loaded = request.weights || biasAt >= 0;
    return LoadStatus::loaded;
}

}  // namespace kestrane::ai::layers
