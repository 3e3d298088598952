#include "kestrane/ai/EndToEndConfig.hpp"

#include "kestrane/ai/JsonReaders.hpp"
#include "kestrane/dsp/FftLengths.hpp"

#include <limits>

namespace kestrane::ai {
namespace {

using nlohmann::json;

bool hasMember(const json& node, const char* name) { return node.is_object() && node.contains(name); }

// The JSON library's conversion (booleans 0 or 1, numbers truncated, its type error for anything else), but
// a floating value beyond the type's range saturates instead of being undefined.
template <class Integer>
Integer integerOf(const json& value) {
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!(number > static_cast<double>(std::numeric_limits<Integer>::min()))) {
            return std::numeric_limits<Integer>::min();
        }
        if (!(number < static_cast<double>(std::numeric_limits<Integer>::max()))) {
            return std::numeric_limits<Integer>::max();
        }
    }
    return value.get<Integer>();
}

// Shape dimensions are compared as the network's 32-bit sizes.
std::int32_t dimension(const json& shape, std::size_t position) { return integerOf<std::int32_t>(shape.at(position)); }

template <class Tensor>
void readCommonFields(const json& node, const char* sectionName, Tensor& tensor, std::string& tensorName) {
    const json& index = requireJsonChild(node, "index");
    if (!index.is_number()) {
        error::throwParseError("Trying to read an scalar, but the json node named \"index\" is not a number");
    }
    tensor.index = static_cast<std::int32_t>(jsonNumberAsUInt64(index));
    tensor.type = readJsonString(node, sectionName, "type");
    tensorName = requireJsonChild(node, "tensor_name").get<std::string>();
}

std::vector<std::int64_t> readShape(const json& node) {
    std::vector<std::int64_t> shape;
    if (!hasMember(node, "shape")) {
        return shape;
    }
    const json& value = node.at("shape");
    if (!value.is_array()) {
        requireLibraryNumber(value);
        shape.push_back(integerOf<std::int64_t>(value));
        return shape;
    }
    for (const json& element : value) {
        requireLibraryNumber(element);
        shape.push_back(integerOf<std::int64_t>(element));
    }
    return shape;
}

template <class Tensor, class Reader>
void readSection(const json& section, std::unordered_map<std::string, Tensor>& table, Reader read) {
    if (section.is_array()) {
        for (std::size_t position = 0; position < section.size(); ++position) {
            table.emplace(std::to_string(position), read(section[position]));
        }
        return;
    }
    if (section.is_object()) {
        for (const auto& [key, element] : section.items()) {
            table.emplace(key, read(element));
        }
    }
}

void readInputs(const json& document, EndToEndConfig& config) {
    const json& section = requireConfigSection(document, "inputs");
    readSection(section, config.inputs, readEndToEndInputTensor);
    const std::int32_t mels = dimension(getTensorShape(section, "inputs", "input_mel", 2), 1);
    if (static_cast<std::uint64_t>(static_cast<std::int64_t>(mels)) != config.numMels) {
        error::throwParseError("Error while parsing config: parsed num mels (" + std::to_string(config.numMels) +
                               ") do not match corresponding dimension in input_mel input tensor (" +
                               std::to_string(mels) + ")");
    }
    if (const auto speaker = config.inputs.find("speaker_id"); speaker != config.inputs.end()) {
        if (!config.hasMaxSpeakerId) {
            error::throwParseError(
                "Error while parsing config: max_speaker_id not found in params section, but speaker_id tensor found "
                "in inputs");
        }
        config.speakerId.store(speaker->second.defaultValue);
    }
}

void readOutputs(const json& document, EndToEndConfig& config) {
    const json& section = requireConfigSection(document, "outputs");
    readSection(section, config.outputs, readEndToEndOutputTensor);
    const json& spectrum = getTensorShape(section, "outputs", "spec", 3);
    const json& phase = getTensorShape(section, "outputs", "phase", 3);
    const std::int32_t spectrumBins = dimension(spectrum, 1);
    const std::int32_t spectrumTimesteps = dimension(spectrum, 2);
    const std::int32_t phaseBins = dimension(phase, 1);
    const std::int32_t phaseTimesteps = dimension(phase, 2);
    if (spectrumBins != phaseBins) {
        error::throwParseError(
            "Error while parsing config: spec and phase output tensors do not have matching bins dimension (" +
            std::to_string(spectrumBins) + " != " + std::to_string(phaseBins) + ")");
    }
    if (spectrumTimesteps != phaseTimesteps) {
        error::throwParseError(
            "Error while parsing config: spec and phase output tensors do not have matching timesteps dimension (" +
            std::to_string(spectrumTimesteps) + " != " + std::to_string(phaseTimesteps) + ")");
    }
    config.spectrumBins = static_cast<std::uint64_t>(static_cast<std::int64_t>(spectrumBins));
    config.spectrumTimesteps = static_cast<std::uint64_t>(static_cast<std::int64_t>(spectrumTimesteps));
}

}  // namespace

void copyOnnxConfig(const json& document, EndToEndConfig& config) {
    requireConfigVersion(document, "1.0.0");
    config.model = readJsonString(document, "model", "model");
    const json& params = requireConfigSection(document, "params");
    config.numMels = readJsonUInt64(params, "num_mels");
    config.numFreq = readJsonUInt64(params, "num_freq");
    config.nFft = readJsonUInt64(params, "n_fft");
    config.hopSize = readJsonInt(params, "hop_size");
    config.winSize = readJsonUInt64(params, "win_size");
    config.samplingRate = readJsonInt(params, "sampling_rate");
    config.fmin = readJsonUInt64(params, "fmin");
    config.fmax = readJsonUInt64(params, "fmax");
    if (hasMember(params, "max_speaker_id")) {
        config.hasMaxSpeakerId = true;
        config.maxSpeakerId = readJsonInt(params, "max_speaker_id");
    }
    config.historyFrames = 2;
    config.futureFrames = 1;
    config.overlapThreshold = 64;
    readInputs(document, config);
    readOutputs(document, config);
}

EndToEndInputTensor readEndToEndInputTensor(const json& node) {
    EndToEndInputTensor tensor;
    std::string tensorName;
    readCommonFields(node, "inputs", tensor, tensorName);
    if (hasMember(node, "source")) {
        tensor.hasSource = true;
        tensor.source = readJsonString(node, tensorName, "source");
    }
    if (hasMember(node, "default")) {
        tensor.hasDefault = true;
        std::vector<std::int32_t> values;
        readJsonIntVector(node, "default", values);
        if (values.empty()) {
            error::throwParseError("Error while parsing default attribute under " + tensorName +
                                   ": default is expected to be a 1 element vector");
        }
        tensor.defaultValue = values.front();
    }
    tensor.shape = readShape(node);
    return tensor;
}

EndToEndOutputTensor readEndToEndOutputTensor(const json& node) {
    EndToEndOutputTensor tensor;
    std::string tensorName;
    readCommonFields(node, "outputs", tensor, tensorName);
    if (hasMember(node, "target")) {
        tensor.hasTarget = true;
        tensor.target = readJsonString(node, tensorName, "target");
    }
    tensor.shape = readShape(node);
    return tensor;
}

const json& getTensorShape(const json& section, const std::string& sectionName, const std::string& tensorName,
                           std::size_t minimumSize) {
    if (!section.is_object() || !section.contains(tensorName)) {
        error::throwParseError("Error while parsing config: " + tensorName + " tensor not found in " + sectionName +
                               " section");
    }
    const json& tensor = section.at(tensorName);
    if (!hasMember(tensor, "shape")) {
        error::throwParseError("Error while parsing config: shape attribute not found in " + tensorName + " node");
    }
    const json& shape = tensor.at("shape");
    if (!shape.is_array() || shape.size() < minimumSize) {
        error::throwParseError("Error while parsing config: shape attribute inside " + tensorName +
                               " node is not an array or size is less than " + std::to_string(minimumSize));
    }
    return shape;
}

void readJsonIntVector(const json& node, const std::string& name, std::vector<std::int32_t>& list) {
    const json& member = requireJsonChild(node, name);
    if (!member.is_array()) {
        error::throwParseError("Trying to read a 1D vector, but the json node named \"" + name +
                               "\" is not an array");
    }
    list.resize(member.size());
    for (std::size_t i = 0; i < member.size(); ++i) {
        list[i] = integerOf<std::int32_t>(member[i]);
    }
}

}  // namespace kestrane::ai

namespace kestrane::ai {
namespace {

[[noreturn]] void refuseLimit(const std::string& text) { error::throwParseError("Error while parsing config: " + text); }

std::string between(const char* name, std::uint64_t value, std::uint64_t low, std::uint64_t high) {
    return std::string(name) + " (" + std::to_string(value) + ") must lie between " + std::to_string(low) +
           " and " + std::to_string(high);
}

}  // namespace

void checkEndToEndLimits(const EndToEndConfig& config) {
    if (config.samplingRate < 1000 || config.samplingRate > 768000) {
        refuseLimit("sampling_rate (" + std::to_string(config.samplingRate) + ") must lie between 1000 and 768000");
    }
    if (config.nFft < 32 || config.nFft > 8192) {
        refuseLimit(between("n_fft", config.nFft, 32, 8192));
    }
    if (!core::isAcceptedRealFftLength(static_cast<int>(config.nFft))) {
        refuseLimit("n_fft (" + std::to_string(config.nFft) +
                    ") must be a multiple of 32 whose other factors are 2, 3 and 5");
    }
    if (config.winSize != config.nFft) {
        refuseLimit("win_size (" + std::to_string(config.winSize) + ") must equal n_fft (" +
                    std::to_string(config.nFft) + ")");
    }
    if (config.numMels < 1 || config.numMels > 1024) {
        refuseLimit(between("num_mels", config.numMels, 1, 1024));
    }
    if (config.fmin >= config.fmax) {
        refuseLimit("fmin (" + std::to_string(config.fmin) + ") must be below fmax (" + std::to_string(config.fmax) +
                    ")");
    }
    if (config.hopSize < 1 || static_cast<std::uint64_t>(config.hopSize) > config.nFft) {
        refuseLimit("hop_size (" + std::to_string(config.hopSize) + ") must lie between 1 and n_fft (" +
                    std::to_string(config.nFft) + ")");
    }
    const bool servedFrames = config.spectrumBins == 9 && ((config.spectrumTimesteps == 65 && config.hopSize == 256) ||
                                                       (config.spectrumTimesteps == 81 && config.hopSize == 320));
    if (!servedFrames) {
        refuseLimit("spectrum frames of " + std::to_string(config.spectrumBins) + " bins and " +
                    std::to_string(config.spectrumTimesteps) + " timesteps at hop_size " + std::to_string(config.hopSize) +
                    " are not served: 9 bins with 65 timesteps at hop_size 256, or 81 at 320");
    }
}

}  // namespace kestrane::ai
