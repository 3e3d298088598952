// The third-generation model configuration: defaults, required keys and refusals.
#include "kestrane/ai/ConfigErrors.hpp"
#include "kestrane/ai/dozudu3/DoZudu3ModelConfig.hpp"
#include "kestrane/json/Json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

using namespace kestrane::ai;
using kestrane::error::KsParseError;

namespace dozudu3_model_config_test {

// Widens one char at a time with no decoding, which is right only for ASCII text such as the
// descriptors below.
std::u16string wide(const std::string& text) { return {text.begin(), text.end()}; }

const std::string descriptorText = R"({
  "config": {"nspkrs": 4, "esr": 24000, "dsr": 16000, "mw": "wn", "dnnf0": 1, "version": 3, "ugc_version": 2},
  "f0": {"max": 600.5, "min": 60, "mean_norm": [0.1, -0.2, 0.3, 0.0], "loud_norm": [1, 2, 3, 4]},
  "net": {"TimbreScaleRangeInSemitones": 6, "PrenetSpkrCond": 2, "PrenetNDilLayers": 8, "PrenetResCh": 64,
          "ArnetNWn": 2, "ArnetWnBins": [256, 256], "ArnetResCh": [64, 32.9],
          "ArnetSubnetNChannels": [[16, 8], [4]], "ArnetMolSampleConfig": [[0, 1], [2, 3]], "Unknown": true}
})";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // Changes the first match only. If the pattern is absent, find gives npos and replace throws
    // std::out_of_range, so an edit that no longer matches the descriptor fails the test instead
    // of leaving the text as it was.
    return text.replace(text.find(from), from.size(), to);
}

// Returns the refusal's text, or an empty string when the text was accepted. No expected message
// is found in an empty string, so an accepted descriptor fails its case.
std::string parseError(const std::string& text) {
    DoZudu3ModelConfig descriptor;
    try {
        loadDoZudu3ModelConfig(L"voice_cfg.dat", wide(text), descriptor);
    } catch (const KsParseError& error) {
        // The parser's own errors must also carry the name of the file they came from.
        EXPECT_FALSE(error.fileName().empty());
        return error.what();
    } catch (const nlohmann::json::type_error& error) {  // an element the library cannot convert
        return error.what();
    }
    return "";
}

// The file handler's names for the record and its reader, the model descriptor, are the same record and reader.
TEST(DoZudu3ModelConfig, IsTheModelDescriptorTheFileHandlerReads) {
    static_assert(std::is_same_v<DoZudu3ModelDescriptor, DoZudu3ModelConfig>);
    // Comparing addresses shows that both names are one function, not two that happen to behave
    // alike.
    EXPECT_EQ(&parseDoZudu3ModelDescriptor, &loadDoZudu3ModelConfig);
    DoZudu3ModelDescriptor descriptor;
    parseDoZudu3ModelDescriptor(L"voice_cfg.dat", wide(descriptorText), descriptor);
    EXPECT_EQ(descriptor.config.speakerCount, 4);
}

TEST(DoZudu3ModelConfig, ReadsEverySection) {
    DoZudu3ModelConfig d;
    loadDoZudu3ModelConfig(L"voice_cfg.dat", wide(descriptorText), d);
    EXPECT_EQ(d.config.speakerCount, 4);
    EXPECT_EQ(d.config.esr, 24000);
    EXPECT_EQ(d.config.dsr, 16000);
    EXPECT_EQ(d.config.mw, L"wn");
    EXPECT_TRUE(d.config.dnnF0);
    EXPECT_EQ(d.config.version, 3);
    EXPECT_EQ(d.config.ugcVersion, 2);
    EXPECT_EQ(d.f0.maximum, 600.5f);
    EXPECT_EQ(d.f0.minimum, 60.0f);
    // Exact comparison works because the JSON numbers narrow to the same floats as these literals.
    EXPECT_EQ(d.f0.speakerF0Means, (std::vector<float>{0.1f, -0.2f, 0.3f, 0.0f}));
    EXPECT_EQ(d.f0.speakerLoudnessMeans, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(d.net.timbreScaleRangeInSemitones, 6.0f);
    EXPECT_EQ(d.net.prenetSpeakerConditioning, 2);
    EXPECT_EQ(d.net.prenetDilatedLayers, 8);
    EXPECT_EQ(d.net.prenetResidualChannels, 64);
    // The descriptor has no key for this one, so it keeps -1, while the prenet's own conditioning
    // is read as 2.
    EXPECT_EQ(d.net.arnetSpeakerConditioning, -1);
    EXPECT_EQ(d.net.arnetWaveNetCount, 2);
    EXPECT_EQ(d.net.arnetBins, (std::vector<std::int32_t>{256, 256}));
    // The fraction is cut off, not rounded: 32.9 becomes 32.
    EXPECT_EQ(d.net.arnetResidualChannels, (std::vector<std::int32_t>{64, 32}));
    EXPECT_EQ(d.net.arnetSubnetChannels, (std::vector<std::vector<std::int32_t>>{{16, 8}, {4}}));
    EXPECT_TRUE(d.net.arnetSkipChannels.empty());

    // A second descriptor replaces every list.
    loadDoZudu3ModelConfig(L"voice_cfg.dat",
                           wide(replaced(descriptorText, "\"ArnetWnBins\": [256, 256]", "\"ArnetWnBins\": [8]")), d);
    // The same record is read into twice; appending would have given 256, 256, 8.
    EXPECT_EQ(d.net.arnetBins, (std::vector<std::int32_t>{8}));
}

TEST(DoZudu3ModelConfig, DefaultsOfAbsentKeys) {
    DoZudu3ModelConfig d;
    // Close to the least the reader accepts: mw may be empty but must be present, and mean_norm
    // needs at least one element. The speaker count defaults to 0 beside one mean, so the reader
    // does not compare the two.
    loadDoZudu3ModelConfig(
        L"v", wide(R"({"config": {"mw": ""}, "f0": {"max": 1, "min": 0, "mean_norm": [0]}, "net": {}})"), d);
    EXPECT_EQ(d.net.timbreScaleRangeInSemitones, 4.0f);
    // The default is -1 and not 0, which keeps an absent key distinct from a zero written in the
    // file.
    EXPECT_EQ(d.net.prenetSpeakerConditioning, -1);
    EXPECT_EQ(d.net.arnetSpeakerConditioning, -1);
    EXPECT_FALSE(d.config.dnnF0);
    EXPECT_EQ(d.config.speakerCount, 0);
    EXPECT_TRUE(d.f0.speakerLoudnessMeans.empty());
}

TEST(DoZudu3ModelConfig, TheNetSectionIsOptional) {
    DoZudu3ModelConfig d;
    // Leaving out the whole section gives the same defaults as an empty one, whereas a missing
    // config or f0 section is refused.
    loadDoZudu3ModelConfig(L"v", wide(R"({"config": {"mw": "x"}, "f0": {"max": 1, "min": 0, "mean_norm": [0]}})"), d);
    EXPECT_EQ(d.net.timbreScaleRangeInSemitones, 4.0f);
    EXPECT_EQ(d.net.prenetOutputChannels, 0);
    EXPECT_TRUE(d.net.arnetBins.empty());
}

TEST(DoZudu3ModelConfig, SwitchesAndListElementsConvertAsIntegers) {
    // The number is cut to an integer first and then tested against zero: 0.9 becomes 0 and is
    // false, -1.5 becomes -1 and is true.
    for (const auto& [flag, expected] : {std::pair{"0.9", false}, {"1", true}, {"-1.5", true}, {"0", false}}) {
        DoZudu3ModelConfig d;
        loadDoZudu3ModelConfig(L"v", wide(replaced(descriptorText, "\"dnnf0\": 1", std::string("\"dnnf0\": ") + flag)),
                               d);
        EXPECT_EQ(d.config.dnnF0, expected) << flag;
    }
    DoZudu3ModelConfig d;
    // List elements convert more freely than single values: true becomes 1 and 2.7 becomes 2,
    // while true for the scalar dnnf0 is refused in the next test. The shortened loud_norm also
    // passes with four speakers, so its length is not checked against the count.
    loadDoZudu3ModelConfig(
        L"v",
        wide(replaced(replaced(descriptorText, "[[0, 1], [2, 3]]", "[[true, 2.7]]"), "[1, 2, 3, 4]", "[true, 2]")), d);
    EXPECT_EQ(d.net.arnetSampleConfig, (std::vector<std::vector<std::int32_t>>{{1, 2}}));
    EXPECT_EQ(d.f0.speakerLoudnessMeans, (std::vector<float>{1, 2}));
}

TEST(DoZudu3ModelConfig, RefusesWhatItCannotRead) {
    struct Case {
        std::string text;
        const char* message;
    };
    // Each text is the valid descriptor with one edit. For a key the descriptor lacks, such as
    // ArnetSkipCh, an existing entry is exchanged for it. The cases show that a list may be absent
    // but not present and empty, and that the message tells an empty list from a value of the
    // wrong kind.
    const Case cases[] = {
        {replaced(descriptorText, "\"ArnetWnBins\": [256, 256]", "\"ArnetNDilLayers\": []"),
         "Error while parsing ArnetNDilLayers arnet n dil layers"},
        {replaced(descriptorText, "\"ArnetWnBins\": [256, 256]", "\"ArnetWnBins\": []"),
         "Error while parsing ArnetWnBins arnet wn bins"},
        {replaced(descriptorText, "\"ArnetWnBins\": [256, 256]", "\"ArnetSkipCh\": []"),
         "Error while parsing ArnetSkipCh arnet skip ch"},
        {replaced(descriptorText, "\"ArnetMolSampleConfig\": [[0, 1], [2, 3]]", "\"ArnetMolSampleConfig\": []"),
         "Error while parsing ArnetMolSampleConfig arnet Mol Sample Config"},
        {replaced(descriptorText, "\"ArnetSubnetNChannels\": [[16, 8], [4]]", "\"ArnetSubnetBlockSizes\": []"),
         "Error while parsing ArnetSubnetBlockSizes arnet subnet config blockSizes"},
        {replaced(descriptorText, "[[16, 8], [4]]", "[]"),
         "Error while parsing ArnetSubnetNChannels arnet subnet config nChannels"},
        {replaced(descriptorText, "[[16, 8], [4]]", "[[16, 8], 4]"),
         "Trying to read a 2D vector, but the json node named \"ArnetSubnetNChannels\" contains an element that is "
         "not an array at pos 1"},
        {replaced(descriptorText, "[[16, 8], [4]]", "4"),
         "Trying to read a 2D vector, but the json node named \"ArnetSubnetNChannels\" is not an array"},
        {replaced(descriptorText, "[256, 256]", "256"),
         "Trying to read a 1D vector, but the json node named \"ArnetWnBins\" is not an array"},
        {replaced(descriptorText, "[0.1, -0.2, 0.3, 0.0]", "0.1"),
         "Trying to read a 1D vector, but the json node named \"mean_norm\" is not an array"},
        {replaced(descriptorText, "[0.1, -0.2, 0.3, 0.0]", "[0.1, \"a\"]"), "type must be number, but is string"},
        {replaced(descriptorText, "\"min\": 60, ", ""), "There is no node named min in the supplied parent"},
        {replaced(descriptorText, "\"config\":", "\"settings\":"),
         "There is no node named config inside the <ROOT> node"},
        {replaced(descriptorText, "\"dnnf0\": 1", "\"dnnf0\": true"),
         "Trying to read an scalar, but the json node named \"dnnf0\" is not a number"},
        // The first empty list ends the read: the later, broken key is never looked at.
        {replaced(descriptorText, "\"ArnetWnBins\": [256, 256], \"ArnetResCh\": [64, 32.9]",
                  "\"ArnetWnBins\": [], \"ArnetResCh\": 1"),
         "Error while parsing ArnetWnBins arnet wn bins"},
        {replaced(descriptorText, "\"loud_norm\": [1, 2, 3, 4]", "\"loud_norm\": []"),
         "Error while parsing loud_norm containing speaker loudness means normalized"},
        {replaced(descriptorText, "\"mean_norm\": [0.1, -0.2, 0.3, 0.0]", "\"mean_norm\": []"),
         "Error while parsing mean_norm containing speaker f0 means normalized"},
        {replaced(descriptorText, "\"ugc_version\": 2}", "\"ugc_version\": 2,}"),
         "Invalid JSON, the structure is not valid - "},
        {replaced(descriptorText, "\"mw\": \"wn\", ", ""), "There is no node named mw inside the config node"},
        {replaced(descriptorText, "\"f0\":", "\"pitch\":"), "There is no node named f0 inside the <ROOT> node"},
        {replaced(descriptorText, "\"dnnf0\": 1", "\"dnnf0\": \"yes\""), "is not a number"},
    };
    // Messages are matched as part of the text, because the JSON library and the parser may put
    // more words around them.
    for (const auto& c : cases)
        EXPECT_NE(parseError(c.text).find(c.message), std::string::npos) << c.message << ": " << parseError(c.text);
}

}  // namespace dozudu3_model_config_test
