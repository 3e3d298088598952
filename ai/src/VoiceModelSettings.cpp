#include "kestrane/ai/VoiceModelSettings.hpp"

#include "kestrane/ai/JsonReaders.hpp"

#include <filesystem>

namespace kestrane::ai {
namespace {

using json = nlohmann::json;

constexpr const char* rootName = "<ROOT>";

bool has(const json& node, const char* key) { return node.is_object() && node.contains(key); }

std::wstring readWideString(const json& node, const std::string& parent, const std::string& name) {
    const std::string text = readJsonString(node, parent, name);
    return std::filesystem::path(std::u8string(text.begin(), text.end())).wstring();
}

// A number standing for a switch: true when it is not zero once truncated to an integer, so 0.4 is off.
bool readJsonSwitch(const json& node, const std::string& name) { return readJsonInt(node, name) != 0; }

void requireNotEmpty(const json& list, const std::string& name, const std::string& what) {
    if (list.empty())
        error::throwParseError("Error while parsing " + name + what);
}

std::vector<float> readFloatList(const json& node, const std::string& name, const std::string& what) {
    const json& list = getJsonChild(node, "f0", name);
    if (!list.is_array())
        error::throwParseError("Error while parsing " + name + ": it is not a list of numbers");
    requireNotEmpty(list, name, what);
    std::vector<float> values;
    for (const json& value : list) {
        requireLibraryNumber(value);
        values.push_back(value.get<float>());
    }
    return values;
}

std::int32_t truncated(const json& value) {
    requireLibraryNumber(value);
    return static_cast<std::int32_t>(jsonNumberAsUInt64(value));
}

void readIntList(const json& net, const char* name, std::vector<std::int32_t>& out) {
    if (!has(net, name))
        return;
    const json& list = net.at(name);
    if (!list.is_array() || list.empty())
        error::throwParseError(std::string("Error while parsing ") + name +
                               ": expected a list of numbers that is not empty");
    std::vector<std::int32_t> values;
    for (const json& value : list)
        values.push_back(truncated(value));
    out = std::move(values);
}

void readIntTable(const json& net, const char* name, std::vector<std::vector<std::int32_t>>& out) {
    if (!has(net, name))
        return;
    const json& list = net.at(name);
    if (!list.is_array() || list.empty())
        error::throwParseError(std::string("Error while parsing ") + name +
                               ": expected a list of lists that is not empty");
    std::vector<std::vector<std::int32_t>> rows;
    for (const json& row : list) {
        if (!row.is_array())
            error::throwParseError(std::string("Error while parsing ") + name + ": an element is not a list");
        auto& values = rows.emplace_back();
        for (const json& value : row)
            values.push_back(truncated(value));
    }
    out = std::move(rows);
}

void readOptionalInt(const json& node, const char* name, std::int32_t& out) {
    if (has(node, name))
        out = readJsonInt(node, name);
}

DoZudu3ConfigSection readConfigSection(const json& root) {
    const json& config = getJsonChild(root, rootName, "config");
    DoZudu3ConfigSection section;
    readOptionalInt(config, "esr", section.esr);
    readOptionalInt(config, "dsr", section.dsr);
    readOptionalInt(config, "nspkrs", section.speakerCount);
    section.mw = readWideString(config, "config", "mw");
    if (has(config, "dnnf0"))
        section.dnnF0 = readJsonSwitch(config, "dnnf0");
    readOptionalInt(config, "version", section.version);
    readOptionalInt(config, "ugc_version", section.ugcVersion);
    return section;
}

DoZudu3F0Section readF0Section(const json& root) {
    const json& f0 = getJsonChild(root, rootName, "f0");
    DoZudu3F0Section section;
    section.maximum = readJsonFloat(f0, "max");
    section.minimum = readJsonFloat(f0, "min");
    section.speakerF0Means = readFloatList(f0, "mean_norm", " containing speaker f0 means normalized");
    if (has(f0, "loud_norm"))
        section.speakerLoudnessMeans = readFloatList(f0, "loud_norm", " containing speaker loudness means normalized");
    return section;
}

DoZudu3NetSection readNetSection(const json& root) {
    const json& net = getJsonChild(root, rootName, "net");
    DoZudu3NetSection s;
    if (has(net, "TimbreScaleRangeInSemitones"))
        s.timbreScaleRangeInSemitones = readJsonFloat(net, "TimbreScaleRangeInSemitones");
    readOptionalInt(net, "PrenetSpkrCond", s.prenetSpeakerConditioning);
    readOptionalInt(net, "PrenetNDilLayers", s.prenetDilatedLayers);
    readOptionalInt(net, "PrenetNLayersPerBlock", s.prenetLayersPerBlock);
    readOptionalInt(net, "PrenetDilFiltLen", s.prenetDilatedFilterLength);
    readOptionalInt(net, "PrenetResCh", s.prenetResidualChannels);
    readOptionalInt(net, "PrenetSkipCh", s.prenetSkipChannels);
    readOptionalInt(net, "PrenetOutCh", s.prenetOutputChannels);
    readOptionalInt(net, "ArnetSpkrCond", s.arnetSpeakerConditioning);
    readOptionalInt(net, "ArnetNWn", s.arnetWaveNetCount);
    readIntList(net, "ArnetWnBins", s.arnetBins);
    readIntList(net, "ArnetNDilLayers", s.arnetDilatedLayers);
    readIntList(net, "ArnetNLayersPerBlock", s.arnetLayersPerBlock);
    readIntList(net, "ArnetDilFiltLen", s.arnetDilatedFilterLength);
    readIntList(net, "ArnetResCh", s.arnetResidualChannels);
    readIntList(net, "ArnetSkipCh", s.arnetSkipChannels);
    readIntTable(net, "ArnetSubnetNChannels", s.arnetSubnetChannels);
    readIntTable(net, "ArnetSubnetBlockSizes", s.arnetSubnetBlockSizes);
    readIntTable(net, "ArnetMolSampleConfig", s.arnetSampleConfig);
    return s;
}

}  // namespace

void readLumbraModelSettings(const std::wstring& path, const std::u16string& text, LumbraModelSettings& settings) {
    const json root = parseJsonText(text, path);
    const json& config = getJsonChild(root, rootName, "config");
    LumbraModelSettings read;
    read.sampleRate = readJsonInt(config, "sr");
    read.latency = readJsonSwitch(config, "latency");
    read.es = readJsonInt(config, "es");
    read.mw = readWideString(config, "config", "mw");
    read.dnnF0 = has(config, "dnnf0") && readJsonSwitch(config, "dnnf0");
    const json& f0 = getJsonChild(root, rootName, "f0");
    read.f0Maximum = readJsonFloat(f0, "max");
    read.f0Minimum = readJsonFloat(f0, "min");
    read.f0Mean = readJsonFloat(f0, "mean");
    read.f0StandardDeviation = readJsonFloat(f0, "stddev");
    settings = std::move(read);
}

void parseDoZudu3ModelDescriptor(const std::wstring& path, const std::u16string& text,
                                 DoZudu3ModelDescriptor& descriptor) {
    const json root = parseJsonText(text, path);
    descriptor.config = readConfigSection(root);
    descriptor.f0 = readF0Section(root);
    descriptor.net = readNetSection(root);
}

}  // namespace kestrane::ai
