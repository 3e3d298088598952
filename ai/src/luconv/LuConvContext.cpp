#include "kestrane/ai/luconv/LuConvContext.hpp"

#include "kestrane/ai/JsonReaders.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kestrane::ai {
namespace {

constexpr std::size_t luconvConfigScalars = 27;
constexpr std::size_t luconvFeatureScalars = 10;
constexpr std::size_t luconvFeatureBuffers = 11;
constexpr std::size_t luconvFeatureRings = 3;
constexpr float noSeedValue = 1.17549435e-38f;

void setFromDefault(std::vector<ContextScalar>& store, const ScalarEntry& entry) {
    ContextScalar& slot = store[static_cast<std::size_t>(entry.id)];
    if (entry.type == "float" || entry.type == "boolean") {
        slot.set(entry.defaultValue);
    } else if (entry.type == "int32") {
        slot.set(static_cast<std::int32_t>(std::clamp(entry.defaultValue, -2147483648.0f, 2147483520.0f)));
    } else if (entry.type == "int64") {
        slot.set(static_cast<std::int64_t>(std::clamp(entry.defaultValue, -9.2233720e18f, 9.2233715e18f)));
    } else {
        throw error::KsParseError("Unknown type found during parsing of the config file: " + entry.type);
    }
}

// The converters bridge at most a factor of 256 either way.
void requireRate(const char* what, int rate) {
    if (rate < 1000 || rate > 768000) {
        throw std::runtime_error(std::string("LuConvContext => the ") + what + " sample rate of " +
                                 std::to_string(rate) + " Hz is outside 1000 to 768000 Hz");
    }
}

SampleRateInfo luconvRates(int host, int modelInput, int modelOutput) {
    requireRate("engine's", host);
    requireRate("model's input", modelInput);
    requireRate("model's output", modelOutput);
    for (const int model : {modelInput, modelOutput}) {
        if (static_cast<double>(host) > 256.0 * model || 256.0 * host < static_cast<double>(model)) {
            throw std::runtime_error("LuConvContext => the engine's " + std::to_string(host) + " Hz and the model's " +
                                     std::to_string(model) + " Hz are more than a factor of 256 apart");
        }
    }
    const float hostReciprocal = 1.0f / static_cast<float>(host);
    return {host,
            modelInput,
            modelOutput,
            host,
            static_cast<float>(modelInput) * hostReciprocal,
            static_cast<float>(host) / static_cast<float>(modelOutput),
            hostReciprocal * static_cast<float>(host)};
}

}  // namespace

LuConvContext::LuConvContext(const LuConvSettings& settings)
    : LuConvContextBase(luconvConfigScalars, luconvFeatureScalars, luconvFeatureBuffers, luconvFeatureRings),
      audioRing_(ringCapacity) {
    fileHandler_ = std::make_unique<LuConvFileHandlerProduction>(settings.modelPath);
    const std::filesystem::path name(settings.modelDescriptor);
    const nlohmann::json root = parseJsonText(fileHandler_->readConfig(name), name.wstring());
    readLuConvConfig(root, config_);

    configScalars.resize(std::max<std::size_t>(luconvConfigScalars, std::size_t(config_.maxConfigScalarId) + 1));
    modelConfigScalars.resize(std::size_t(config_.maxModelConfigScalarId) + 1);
    for (const auto& [entryName, entry] : config_.sections.configScalars) setFromDefault(configScalars, entry);
    for (const auto& [entryName, entry] : config_.sections.modelConfigScalars) setFromDefault(modelConfigScalars, entry);

    sampleRateInfo_ = luconvRates(settings.sampleRate, configScalars[inputRateId].get<std::int32_t>(),
                                  configScalars[outputRateId].get<std::int32_t>());
    const std::int32_t hop = configScalars[hopId].get<std::int32_t>();
    if (hop < 1 || hop > maxHop) {
        throw std::runtime_error("LuConvContext => the hop of " + std::to_string(hop) + " samples is outside 1 to " +
                                 std::to_string(maxHop));
    }
    hop_ = static_cast<std::size_t>(hop);

    for (const auto& [entryName, entry] : config_.sections.featureBuffers) resizeFeatureBuffer(entry.id, entry.size, 0.0f);
    for (const auto& [entryName, entry] : config_.sections.featureRings) {
        resizeFeatureRing(static_cast<std::uint32_t>(entry.id), entry.size, 0.0f);
    }
    // Feature ring 1 is the harmonic gate every synthesising chain reads; the others are pushed only when
    // a node declares them.
    for (FeatureRing& ring : featureRings) {
        if (ring.capacity() == 0) ring.resize(1, 0.0f);
    }
    if (featureBuffers[speakerBufferId].size() < 6) featureBuffers[speakerBufferId].resize(6, 0.0f);

    featureScalars[runCounterId].set(std::int32_t{0});
    configScalars[speakerId].set(settings.speakerId);
    configScalars[seedId].set(noSeedValue);

    const std::filesystem::path speakerPath = fileHandler_->getSpeakerParamsPath();
    speakerParams_.parse(fileHandler_->readSpeakerParams(), speakerPath.wstring());
    selectSpeaker();
}

void LuConvContext::selectSpeaker() {
    const std::int64_t id = configScalars[speakerId].get<std::int64_t>();
    const SpeakerParams& record = speakerParams_.get(id);
    std::vector<float>& statistics = featureBuffers[speakerBufferId];
    std::copy_n(record.values.begin(), std::min(record.values.size(), statistics.size()), statistics.begin());
    const auto mapped = config_.speakerIdMap.find(id);
    if (mapped != config_.speakerIdMap.end()) configScalars[speakerId].set(mapped->second);
}

}  // namespace kestrane::ai
