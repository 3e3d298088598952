// A third-generation voice's files and context: what is read for each version, what is refused and why.
#include "kestrane/ai/dozudu3/KsAiDoZudu3Context.hpp"
#include "kestrane/testing/AiFixtures.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dozudu3_files_test {

using namespace kestrane::ai;
using kestrane::ai::testing::fixture;

// The folder and engine rate have defaults that suit a good voice, so a test names only what it
// varies.
DoZudu3NodeSettings voice(const std::string& name, const char* folder = "dozudu3", int engineRate = 48000) {
    DoZudu3NodeSettings settings;
    settings.sampleRate = engineRate;
    settings.modelPath = fixture(folder);
    settings.modelDescriptor = name;
    return settings;
}

// Builds a context only to see whether that throws. The result is the exception's text, or
// "accepted", which lets callers look for words in it without handling exceptions themselves.
std::string refusal(const DoZudu3NodeSettings& settings) {
    try {
        kestrane::ai::KsAiDoZudu3Context context(settings);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "accepted";
}

class DoZudu3VoiceFiles : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. A new test that loads a voice must use this
    // fixture too, or it would depend on another test having set the keys.
    static void SetUpTestSuite() { kestrane::ai::testing::useTestModelKeys(); }
};

TEST_F(DoZudu3VoiceFiles, EachVersionReadsTheSharedWeightsItNeedsAndNoOthers) {
    for (int version = 0; version <= 4; ++version) {
        SCOPED_TRACE(version);
        const kestrane::ai::KsAiDoZudu3Context context(voice("dozudu3_v" + std::to_string(version) + "_32"));
        EXPECT_EQ(context.version(), version);
        EXPECT_FALSE(context.weights.layers().empty());
        // The expected value is whether the container is empty, so the comparison reads inverted:
        // the vocoder's weights are present for version 2 only, the encoder's for versions 3 and 4
        // only.
        EXPECT_EQ(context.vocoderWeights.layers().empty(), version != 2);
        EXPECT_EQ(context.encoderWeights.layers().empty(), version != 3 && version != 4);
    }
}

TEST_F(DoZudu3VoiceFiles, SizesFollowTheInputAndOutputRates) {
    const kestrane::ai::KsAiDoZudu3Context low(voice("dozudu3_v1_24"));
    // Both hops last 5 ms: 120 samples at the 24000 Hz input rate and 160 at the 32000 Hz output
    // rate.
    EXPECT_EQ(low.sizes.inputHop, 120);
    EXPECT_EQ(low.sizes.outputHop, 160);
    EXPECT_EQ(low.sizes.windowLength, 1024);
    EXPECT_EQ(low.sizes.fftSize, 1024);
    EXPECT_EQ(low.melFrame.size(), 93u);
    EXPECT_FLOAT_EQ(low.sizes.melMaximum, 11666.0f);
    EXPECT_EQ(low.output.size(), 160u);
    EXPECT_EQ(low.modelSampleRate(), 24000);
    EXPECT_EQ(low.modelOutputRate(), 32000);
    // Engine rate over the model's output rate: 48000 / 32000 = 1.5. The input rate plays no part.
    EXPECT_FLOAT_EQ(low.outputRatio(), 1.5f);

    const kestrane::ai::KsAiDoZudu3Context high(voice("dozudu3_v1_32"));
    EXPECT_EQ(high.sizes.inputHop, 160);
    EXPECT_EQ(high.sizes.windowLength, 1440);
    // The window of 1440 samples does not fit 1024, so the transform has the next power of two,
    // 2048; at 24000 Hz the window is exactly 1024 and needs no padding.
    EXPECT_EQ(high.sizes.fftSize, 2048);
    EXPECT_EQ(high.melFrame.size(), 100u);
    EXPECT_EQ(high.mfccFrame.size(), 128u);
}

TEST_F(DoZudu3VoiceFiles, TheParameterTableNamesTheSpeakersOfTheVoice) {
    DoZudu3NodeSettings settings = voice("dozudu3_v4_32");
    settings.speaker = 2;
    settings.pitchTransposition = -3.5f;
    const kestrane::ai::KsAiDoZudu3Context context(settings);
    const auto& table = context.parameterDescriptors();
    ASSERT_EQ(table.size(), 7u);
    const char* names[] = {"speaker_id", "timbre_scaling", "pitch_transposition", "adaptative_f0",
                           "mod_f0",     "noise_f0",       "quantize_f0"};
    // The order is checked as well as the names, since the table is addressed by position here.
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].name, names[i]);
        EXPECT_TRUE(table[i].isPublic);
    }
    EXPECT_EQ(table[0].kind, 0);
    // The highest speaker id, so the 2 set above is the last one in range.
    EXPECT_FLOAT_EQ(table[0].maxValue, 2.0f);
    EXPECT_FLOAT_EQ(table[2].minValue, -12.0f);
    EXPECT_FLOAT_EQ(table[3].defaultValue, 1.0f);
    EXPECT_EQ(context.speaker, 2);
    EXPECT_FLOAT_EQ(context.pitchTransposition, -3.5f);
    // The test leaves this setting alone, and it agrees with the default of 1 that the table gives
    // for adaptative_f0.
    EXPECT_EQ(context.adaptiveF0, 1);
}

TEST_F(DoZudu3VoiceFiles, MissingFilesAreRefusedNamingThem) {
    EXPECT_EQ(refusal(voice("")), "model_descriptor is empty!");
    const std::string noConfig = refusal(voice("absent"));
    // The message is checked in two pieces because the folder between them depends on where the
    // fixtures lie.
    EXPECT_NE(noConfig.find("Invalid model file path ("), std::string::npos) << noConfig;
    EXPECT_NE(noConfig.find("absent_cfg.dat): directory does not exist or model config not found inside"),
              std::string::npos)
        << noConfig;
    const std::string noWeights = refusal(voice("unweighted"));
    EXPECT_NE(noWeights.find("unweighted_wgt.dat): directory does not exist or weights file does not exist"),
              std::string::npos)
        << noWeights;
    // In this folder the voice's own files are found but the shared ones are not, so the refusal
    // names the shared file its version needs: the vocoder's for version 2, the encoder's for
    // version 3.
    const std::string noVocoder = refusal(voice("dozudu3_v2_32", "dozudu3_unshared"));
    EXPECT_NE(noVocoder.find("stsvoc_wgt.dat)"), std::string::npos) << noVocoder;
    const std::string noEncoder = refusal(voice("dozudu3_v3_32", "dozudu3_unshared"));
    EXPECT_NE(noEncoder.find("gruenc_wgt.dat)"), std::string::npos) << noEncoder;
    // The descriptor comes from the voice's description: it names a file inside the folder or nothing.
    EXPECT_NE(refusal(voice("../dozudu3/dozudu3_v1_32")), "accepted");
}

TEST_F(DoZudu3VoiceFiles, SizesTheNetworkCannotServeRefuseTheVoice) {
    // Each fixture has one value out of range, and the words show that value, so a refusal for
    // some other reason does not pass. The rates are named input first, then output.
    const struct {
        const char* name;
        const char* words;
    } cases[] = {
        {"bad_version", "model version 5 unsupported (0 to 4 are served)"},
        {"bad_input_rate", "model sampling rates 48000 and 32000 Hz unsupported"},
        {"bad_output_rate", "model sampling rates 32000 and 44100 Hz unsupported"},
        {"many_speakers", "5000 speakers is outside 0 to 4096"},
        {"negative_speakers", "-1 speakers is outside 0 to 4096"},
    };
    for (const auto& c : cases) {
        const std::string text = refusal(voice(c.name));
        EXPECT_NE(text.find(c.words), std::string::npos) << c.name << ": " << text;
    }
    // The voice itself is good here; only the engine rate of 100 Hz is below the lower limit.
    EXPECT_NE(refusal(voice("dozudu3_v1_32", "dozudu3", 100)).find("outside 1000 to 768000 Hz"), std::string::npos);
}

}  // namespace dozudu3_files_test
