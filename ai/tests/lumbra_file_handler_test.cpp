// A Lumbra voice's two files and its configuration: what is read, what is refused and with which words.
#include "kestrane/ai/ConfigErrors.hpp"
#include "kestrane/ai/lumbra/LumbraContext.hpp"
#include "kestrane/ai/lumbra/LumbraFileHandler.hpp"
#include "kestrane/testing/AiFixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace lumbra_file_handler_test {

using namespace kestrane::ai;
using kestrane::ai::testing::fixture;
using kestrane::error::KsParseError;

std::u16string wide(const std::string& text) { return {text.begin(), text.end()}; }

std::string configText(const std::string& latency, const std::string& extra = "") {
    return R"({"config": {"sr": 24000, "latency": )" + latency + R"(, "es": 3, "mw": "m")" + extra +
           R"(}, "f0": {"max": 0.5, "min": -1.5, "mean": -0.8, "stddev": 0.3}, "other": [1]})";
}

LumbraConfig read(const std::string& text) {
    LumbraConfig settings;
    parseLumbraConfig(L"voice_cfg.dat", wide(text), settings);
    return settings;
}

std::string refusal(const std::string& text) {
    try {
        read(text);
    } catch (const kestrane::error::KsParseError& error) {
        return error.what();
    }
    return "accepted";
}

LumbraNodeSettings voice(const char* name, int engineRate = 24000) {
    LumbraNodeSettings settings;
    settings.sampleRate = engineRate;
    settings.modelPath = fixture("lumbra");
    settings.modelDescriptor = name;
    return settings;
}

std::string contextRefusal(const LumbraNodeSettings& settings) {
    try {
        LumbraContext context(settings);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "accepted";
}

class LumbraVoiceFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kestrane::ai::testing::useTestModelKeys(); }
};

// Switches are numbers, truncated toward zero; a JSON boolean is not a number.
TEST(LumbraConfig, SwitchesAreNumbersTruncatedTowardZero) {
    const std::pair<const char*, bool> cases[] = {{"1", true},  {"1.7", true}, {"0.4", false},
                                                  {"0", false}, {"-2", true},  {"4294967296", false}};
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(read(configText(value)).latency, expected) << value;
        EXPECT_EQ(read(configText("0", std::string(R"(, "dnnf0": )") + value)).dnnF0, expected) << value;
    }
    EXPECT_FALSE(read(configText("0")).dnnF0) << "dnnf0 absent";
    const std::string notANumber = "Trying to read an scalar, but the json node named \"latency\" is not a number";
    EXPECT_NE(refusal(configText("true")).find(notANumber), std::string::npos) << refusal(configText("true"));
    EXPECT_NE(refusal(configText("0", R"(, "dnnf0": false)")).find("\"dnnf0\" is not a number"), std::string::npos);
}

// The file handler's names for the record and its reader are the same record and reader.
TEST(LumbraConfig, IsTheModelSettingsTheFileHandlerReads) {
    static_assert(std::is_same_v<LumbraModelSettings, LumbraConfig>);
    EXPECT_EQ(&readLumbraModelSettings, &parseLumbraConfig);
    LumbraModelSettings settings;
    readLumbraModelSettings(L"voice_cfg.dat", wide(configText("1")), settings);
    EXPECT_EQ(settings.es, 3);
}

TEST(LumbraConfig, ReadsConfigAndPitchStatistics) {
    LumbraConfig s;
    parseLumbraConfig(L"lumbra_cfg.dat", wide(R"({"config": {"sr": 24000, "latency": 2, "es": 5, "mw": "mel"},
                                     "f0": {"max": 800, "min": 70, "mean": 180.5, "stddev": 30}})"),
                      s);
    EXPECT_EQ(s.sampleRate, 24000);
    EXPECT_TRUE(s.latency);
    EXPECT_EQ(s.es, 5);
    EXPECT_EQ(s.mw, L"mel");
    EXPECT_FALSE(s.dnnF0) << "dnnf0 absent";
    EXPECT_EQ(s.f0Mean, 180.5f);
    EXPECT_EQ(s.f0StandardDeviation, 30.0f);
    EXPECT_THROW(parseLumbraConfig(L"l", wide(R"({"config": {"sr": 1, "latency": 0, "es": 1, "mw": ""}})"), s),
                 KsParseError);
    EXPECT_THROW(parseLumbraConfig(L"l", wide("{"), s), KsParseError);
}

TEST(LumbraConfig, ReadsEveryMemberAndNamesWhatIsMissing) {
    const LumbraConfig s = read(configText("1"));
    EXPECT_EQ(s.sampleRate, 24000);
    EXPECT_EQ(s.es, 3);
    EXPECT_EQ(s.mw, L"m");
    EXPECT_EQ(s.f0Maximum, 0.5f);
    EXPECT_EQ(s.f0Minimum, -1.5f);
    EXPECT_EQ(s.f0Mean, -0.8f);
    EXPECT_EQ(s.f0StandardDeviation, 0.3f);
    const std::string full = configText("1");
    auto without = [&](const std::string& piece) {
        std::string text = full;
        return text.erase(text.find(piece), piece.size());
    };
    const std::pair<std::string, std::string> cases[] = {
        {without(R"(, "stddev": 0.3)"), "There is no node named stddev in the supplied parent"},
        {without(R"(, "mw": "m")"), "There is no node named mw inside the config node"},
        {R"({"f0": {}})", "There is no node named config inside the <ROOT> node"},
        {R"({"config": {"sr": 24000, "latency": 0, "es": 0, "mw": ""}})",
         "There is no node named f0 inside the <ROOT> node"},
        {R"([1, 2])", "There is no node named config inside the <ROOT> node"},
        {R"({"config": {"sr": "24000"}})", "\"sr\" is not a number"},
        {R"({"config": )", "Invalid JSON, the structure is not valid - "},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_NE(refusal(text).find(message), std::string::npos) << message << ": " << refusal(text);
    }
}

TEST(LumbraSizes, TheFixedTableOfEachModelRate) {
    const LumbraSizes low = lumbraSizes(24000), high = lumbraSizes(32000), other = lumbraSizes(44100);
    EXPECT_EQ(low.hop, 120);
    EXPECT_EQ(low.windowLength, 1024);
    EXPECT_EQ(low.fftSize, 1024);
    EXPECT_EQ(low.melBands, 93);
    EXPECT_EQ(low.melMaximum, 11666.0f);
    EXPECT_EQ(high.hop, 160);
    EXPECT_EQ(high.windowLength, 1440);
    EXPECT_EQ(high.fftSize, 2048);
    EXPECT_EQ(high.melBands, 100);
    EXPECT_EQ(high.melMaximum, 15200.0f);
    for (const LumbraSizes& s : {low, high, other}) {
        EXPECT_EQ(s.melMinimum, 10.0f);
        EXPECT_EQ(s.melMode, 0);
        EXPECT_EQ(s.hopSeconds, 0.005f);
        EXPECT_EQ(s.f0Channels, 9);
        EXPECT_EQ(s.f0ConfidenceChannels, 9);
        EXPECT_EQ(s.melEncoderChannels, 120);
    }
    // Any other rate takes the 32 kHz column, with its own hop; the context does not serve it.
    EXPECT_EQ(other.hop, 220);
    EXPECT_EQ(other.windowLength, 1440);
    EXPECT_EQ(other.melBands, 100);
    EXPECT_FALSE(isLumbraModelRate(44100));
}

TEST_F(LumbraVoiceFiles, TheGeneratedVoiceLoadsWithItsRatesAndParameters) {
    LumbraContext context(voice("lumbra24", 48000));
    EXPECT_EQ(context.modelSampleRate(), 24000);
    EXPECT_EQ(context.engineSampleRate(), 48000);
    EXPECT_FLOAT_EQ(context.inputRatio(), 0.5f);
    EXPECT_FLOAT_EQ(context.outputRatio(), 2.0f);
    EXPECT_EQ(context.hopSize(), 120u);
    EXPECT_EQ(context.outputFrame().size(), 120u);
    EXPECT_EQ(context.audioRing().input().capacity(), 65536u);
    EXPECT_TRUE(context.neuralF0);
    EXPECT_EQ(context.adaptivePitch, 1);
    EXPECT_NE(context.weights.find("wn0_subnet_out"), nullptr);
    ASSERT_EQ(context.parameterDescriptors().size(), 2u);
    EXPECT_EQ(context.parameterDescriptors()[0].name, "adaptative_pitch");
    EXPECT_EQ(context.parameterDescriptors()[0].defaultValue, 1.0f);
    EXPECT_EQ(context.parameterDescriptors()[1].name, "pitch_transposition");
    EXPECT_EQ(context.parameterDescriptors()[1].minValue, -24.0f);
    EXPECT_EQ(context.parameterDescriptors()[1].maxValue, 24.0f);
}

TEST_F(LumbraVoiceFiles, AMissingFileOrAnUnservedRateOrOffsetRefusesTheVoice) {
    const std::string folder = std::filesystem::absolute(fixture("lumbra")).string();
    EXPECT_EQ(contextRefusal(voice("absent")),
              "Invalid model file path (" + folder +
                  "/absent_cfg.dat): directory does not exist or config.model not found inside");
    EXPECT_EQ(contextRefusal(voice("unweighted")),
              "Invalid weights file path (" + folder +
                  "/unweighted_wgt.dat): directory does not exist or weights file does not exist");
    EXPECT_EQ(contextRefusal(voice("lumbra44")),
              "LumbraContext => model sampling rate unsupported: 44100 Hz (24000 or 32000 Hz are served)");
    EXPECT_NE(contextRefusal(voice("../lumbra/lumbra24")), "accepted") << "the name stays inside the folder";
    EXPECT_EQ(contextRefusal(voice("far_offset")),
              "LumbraContext => frame offset es 8000000 is outside -200 to 200 hops");
    EXPECT_EQ(contextRefusal(voice("huge_offset")),
              "LumbraContext => frame offset es 1000000000 is outside -200 to 200 hops");
    EXPECT_EQ(contextRefusal(voice("negative_offset")),
              "LumbraContext => frame offset es -2147483648 is outside -200 to 200 hops");
    EXPECT_NE(contextRefusal(voice("lumbra24", 300)).find("outside 1000 to 768000 Hz"), std::string::npos);
}

}  // namespace lumbra_file_handler_test
