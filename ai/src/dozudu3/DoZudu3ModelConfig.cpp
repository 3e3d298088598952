/*
 * Parses the JSON text of a model configuration into three sections: general settings, speaker
 * statistics and network sizes. The "config" and "f0" sections are read without a presence test,
 * while "net" and most single settings may be missing and then keep the defaults of their structs.
 * Lists and tables are checked for type and emptiness here, but their sizes are not compared with
 * each other or with the speaker count.
 */
#include "kestrane/ai/dozudu3/DoZudu3ModelConfig.hpp"

#include "kestrane/ai/JsonReaders.hpp"

namespace kestrane::ai {
namespace {

using json = nlohmann::json;

// Passed as the parent's name when a section is looked up directly under the root.
constexpr const char* rootName = "<ROOT>";

// The two texts are joined without a separator, so callers start what with a space.
void requireNotEmpty(const json& list, const std::string& name, const std::string& what) {
    if (list.empty())
        error::throwParseError("Error while parsing " + name + what);
}

// Elements convert as the JSON library converts them to float: booleans 0 or 1, anything else but a
// number its type error.
std::vector<float> readFloatList(const json& node, const std::string& name, const std::string& what) {
    const json& list = requireJsonChild(node, name);
    if (!list.is_array())
        error::throwParseError("Trying to read a 1D vector, but the json node named " + quotedJsonName(name) +
                               " is not an array");
    requireNotEmpty(list, name, what);
    std::vector<float> values;
    for (const json& value : list)
        values.push_back(value.get<float>());
    return values;
}

// Booleans count 0 or 1, as the JSON library converts them.
std::int32_t truncated(const json& value) {
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    // The number check comes before the conversion. The narrowing then keeps the low 32 bits, so
    // 4294967297 becomes 1 and is not refused.
    requireLibraryNumber(value);
    return static_cast<std::int32_t>(jsonNumberAsUInt64(value));
}

// An empty row gives an empty vector; callers that need values test for that themselves.
std::vector<std::int32_t> readIntRow(const json& row) {
    std::vector<std::int32_t> values;
    for (const json& value : row)
        values.push_back(truncated(value));
    return values;
}

// An optional list of the "net" section; present, it must hold values, and what its key names is told in
// the refusal.
void readIntList(const json& net, const char* name, const char* what, std::vector<std::int32_t>& out) {
    // A missing key leaves out untouched, so the default set by the struct survives.
    if (!hasJsonMember(net, name))
        return;
    const json& list = net.at(name);
    if (!list.is_array())
        error::throwParseError(std::string("Trying to read a 1D vector, but the json node named ") +
                               quotedJsonName(name) + " is not an array");
    requireNotEmpty(list, name, what);
    // Assigned after all checks and conversions that can throw, so a refused list does not disturb
    // the old value.
    out = readIntRow(list);
}

void readIntTable(const json& net, const char* name, const char* what, std::vector<std::vector<std::int32_t>>& out) {
    if (!hasJsonMember(net, name))
        return;
    const json& list = net.at(name);
    if (!list.is_array())
        error::throwParseError(std::string("Trying to read a 2D vector, but the json node named ") +
                               quotedJsonName(name) + " is not an array");
    // Rows are collected aside and moved into out at the end, so a bad element halfway leaves the
    // old table whole.
    std::vector<std::vector<std::int32_t>> rows;
    for (std::size_t position = 0; position < list.size(); ++position) {
        if (!list[position].is_array())
            error::throwParseError(std::string("Trying to read a 2D vector, but the json node named ") +
                                   quotedJsonName(name) + " contains an element that is not an array at pos " +
                                   std::to_string(position));
        rows.push_back(readIntRow(list[position]));
    }
    // Refuses a table without rows. A row that is itself empty passes, since rows are tested for
    // being arrays and nothing more.
    requireNotEmpty(list, name, what);
    out = std::move(rows);
}

void readOptionalInt(const json& node, const char* name, std::int32_t& out) {
    if (hasJsonMember(node, name))
        out = readJsonInt(node, name);
}

DoZudu3ConfigSection readDoZudu3ConfigSection(const json& root) {
    const json& config = getJsonChild(root, rootName, "config");
    DoZudu3ConfigSection section;
    readOptionalInt(config, "esr", section.esr);
    readOptionalInt(config, "dsr", section.dsr);
    readOptionalInt(config, "nspkrs", section.speakerCount);
    section.mw = readJsonWideText(config, "config", "mw");
    if (hasJsonMember(config, "dnnf0"))
        section.dnnF0 = readJsonFlag(config, "dnnf0");
    readOptionalInt(config, "version", section.version);
    readOptionalInt(config, "ugc_version", section.ugcVersion);
    return section;
}

DoZudu3SpeakerStatistics readDoZudu3SpeakerStatistics(const json& root) {
    const json& f0 = getJsonChild(root, rootName, "f0");
    DoZudu3SpeakerStatistics section;
    section.maximum = readJsonFloat(f0, "max");
    section.minimum = readJsonFloat(f0, "min");
    section.speakerF0Means = readFloatList(f0, "mean_norm", " containing speaker f0 means normalized");
    // The loudness means stay as the struct sets them when the key is missing. When the key is
    // present the list must hold values, and the pitch control later requires one per speaker.
    if (hasJsonMember(f0, "loud_norm"))
        section.speakerLoudnessMeans = readFloatList(f0, "loud_norm", " containing speaker loudness means normalized");
    return section;
}

DoZudu3NetworkParams readDoZudu3NetworkParams(const json& root) {
    DoZudu3NetworkParams s;
    // Without a "net" section the defaults describe the network, and the network constructor falls
    // back on its own sizes for each version.
    if (!hasJsonMember(root, "net"))
        return s;
    const json& net = root.at("net");
    if (hasJsonMember(net, "TimbreScaleRangeInSemitones"))
        s.timbreScaleRangeInSemitones = readJsonFloat(net, "TimbreScaleRangeInSemitones");
    readOptionalInt(net, "PrenetSpkrCond", s.prenetSpeakerConditioning);
    // This count acts as a switch: the network constructor looks at the filter length, block,
    // residual and skip settings of the prenet when it is above 0.
    readOptionalInt(net, "PrenetNDilLayers", s.prenetDilatedLayers);
    readOptionalInt(net, "PrenetNLayersPerBlock", s.prenetLayersPerBlock);
    readOptionalInt(net, "PrenetDilFiltLen", s.prenetDilatedFilterLength);
    readOptionalInt(net, "PrenetResCh", s.prenetResidualChannels);
    readOptionalInt(net, "PrenetSkipCh", s.prenetSkipChannels);
    readOptionalInt(net, "PrenetOutCh", s.prenetOutputChannels);
    readOptionalInt(net, "ArnetSpkrCond", s.arnetSpeakerConditioning);
    readOptionalInt(net, "ArnetNWn", s.arnetWaveNetCount);
    readIntList(net, "ArnetWnBins", " arnet wn bins", s.arnetBins);
    readIntList(net, "ArnetNDilLayers", " arnet n dil layers", s.arnetDilatedLayers);
    readIntList(net, "ArnetNLayersPerBlock", " arnet n layers per block", s.arnetLayersPerBlock);
    readIntList(net, "ArnetDilFiltLen", " arnet dil filt len", s.arnetDilatedFilterLength);
    readIntList(net, "ArnetResCh", " arnet res ch", s.arnetResidualChannels);
    readIntList(net, "ArnetSkipCh", " arnet skip ch", s.arnetSkipChannels);
    readIntTable(net, "ArnetSubnetNChannels", " arnet subnet config nChannels", s.arnetSubnetChannels);
    readIntTable(net, "ArnetSubnetBlockSizes", " arnet subnet config blockSizes", s.arnetSubnetBlockSizes);
    readIntTable(net, "ArnetMolSampleConfig", " arnet Mol Sample Config", s.arnetSampleConfig);
    return s;
}

}  // namespace

// The sections are assigned one after another, so an exception from a later one leaves the earlier
// ones already replaced in config.
void loadDoZudu3ModelConfig(const std::wstring& path, const std::u16string& text, DoZudu3ModelConfig& config) {
    const json root = parseJsonText(text, path);
    config.config = readDoZudu3ConfigSection(root);
    config.f0 = readDoZudu3SpeakerStatistics(root);
    config.net = readDoZudu3NetworkParams(root);
}

}  // namespace kestrane::ai
