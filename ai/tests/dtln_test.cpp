/*
 * Tests the DTLN noise suppression voice from its JSON configuration up to the audio node that
 * runs it. The configuration tests change a valid document and compare the refusal text. The audio
 * tests use submodels that return what they are given, so the expected output follows from the
 * input and the window alone, and a faulty model can be compared with an identity twin. Fixture
 * files are encrypted, so the suite installs the test keys before a context, processor or node is
 * built.
 */
#include "ConfigFailure.hpp"
#include "kestrane/ai/ConfigErrors.hpp"
#include "kestrane/ai/KsAiDtlnProcessor.hpp"
#include "kestrane/ai/VAudioNodeNoiseSuppressionDTLN.hpp"
#include "kestrane/core/EngineLog.hpp"
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/testing/SpokenPhrase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace dtln_test {

using namespace kestrane::ai;
using kestrane::ai::testing::fixture;
using nlohmann::json;

class Dtln : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kestrane::ai::testing::useTestModelKeys(); }
    static AiNodeSettings identityVoice(int rate) { return {rate, fixture("dtln"), "dtln_identity"}; }
};

// Each call parses a new document, so a test can alter its copy freely. The second pair of
// submodel_2 has unequal numbers, 2 and 3, which would show up a reader that swaps them.
json validConfig() {
    return json::parse(R"({"version": "1.0.0", "model": "m", "params": {"frame_size": 512, "hop_size": 128},
        "submodel_1": {"input_fft_mag_tensor_index": 0, "state_tensors": [[1, 1]]},
        "submodel_2": {"input_embedding_tensor_index": 0, "output_audio_tensor_index": 0, "state_tensors": [[1, 1], [2, 3]]}})");
}

// The leading :: is needed: without it the name would find this function, which is no template and
// hides the global one.
std::string configFailure(const json& document) { return ::configFailure<DtlnConfig>(document); }

TEST_F(Dtln, ConfigurationsAreReadAsWrittenOrRefusedWithTheirReason) {
    DtlnConfig config;
    copyOnnxConfig(validConfig(), config);
    EXPECT_EQ(config.model, "m");
    EXPECT_EQ(config.frameSize, 512u);
    EXPECT_EQ(config.hopSize, 128);
    EXPECT_EQ(config.submodel2States, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 1}, {2, 3}}));

    struct Case {
        const char* pointer;
        json value;
        std::string failure;
    };
    // Setting a section to null differs from removing it. A null params still counts as present,
    // so the failure comes at the lookup of frame_size inside it. An object of two members passes
    // the pair count of 2 and fails when it is indexed by number. A null state_tensors is
    // accepted, since it holds no pairs to read.
    const Case cases[] = {
        {"/version", "1.0",
         parseError(
             "Error while parsing config: config version (1.0) doesn't match the expected config version (1.0.0)")},
        {"/version", "1.0.0 ",
         parseError(
             "Error while parsing config: config version (1.0.0 ) doesn't match the expected config version (1.0.0)")},
        {"/version", 1,
         parseError("Trying to read a string, but the json node named \"version\" under  is not an string")},
        {"/params", nullptr, parseError("There is no node named frame_size in the supplied parent")},
        {"/params/hop_size", "128",
         parseError("Trying to read an scalar, but the json node named \"hop_size\" is not a number")},
        {"/params/hop_size", 513,
         parseError("Error while parsing config: hop_size (513) must lie between 1 and frame_size (512)")},
        {"/params/frame_size", 100000,
         parseError("Error while parsing config: frame_size (100000) must lie between 2 and 8192")},
        {"/submodel_2/state_tensors/0", json::array({1, 2, 3}),
         parseError("State tensor pair found with number of elements different from 2 (3)")},
        {"/submodel_2/state_tensors/0", json::object({{"a", 1}, {"b", 2}}),
         "[json.exception.type_error.305] cannot use operator[] with a numeric argument with object"},
        {"/submodel_2/state_tensors/0", json::array({"1", 2}),
         "[json.exception.type_error.302] type must be number, but is string"},
        {"/submodel_1/state_tensors", nullptr, "accepted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer);
        json document = validConfig();
        document[json::json_pointer(c.pointer)] = c.value;
        EXPECT_EQ(configFailure(document), c.failure);
    }
    json noSecond = validConfig();
    noSecond.erase("submodel_2");
    EXPECT_EQ(configFailure(noSecond), parseError("Error while parsing config: submodel_2 section not found"));
    json noParams = validConfig();
    noParams.erase("params");
    EXPECT_EQ(configFailure(noParams), parseError("Error while parsing config: params section not found"));
    json noStates = validConfig();
    noStates["submodel_1"].erase("state_tensors");
    EXPECT_EQ(configFailure(noStates), parseError("Error while parsing config: state_tensors section not found"));
    json truncated = validConfig();
    // Fractions are cut off: 512.9 is read as 512, where rounding would give 513.
    truncated["params"]["frame_size"] = 512.9;
    copyOnnxConfig(truncated, config);
    EXPECT_EQ(config.frameSize, 512u);
}

TEST_F(Dtln, TheContextReadsItsEncryptedConfigurationAndConvertsRates) {
    const KsAiDtlnContext context(identityVoice(44100));
    EXPECT_EQ(context.config().model, "dtln_identity");
    EXPECT_EQ(context.hopSize(), 128u);
    // The ratios are compared exactly, so the expected values repeat the float steps: multiplying
    // by a reciprocal can differ in the last bit from dividing. They come to about 1.0884 and
    // 0.91875, with 2.0833333e-5 standing for 1/48000.
    EXPECT_EQ(context.sampleRateInfo().inputRatio, 48000.0f * (1.0f / 44100.0f));
    EXPECT_EQ(context.sampleRateInfo().outputRatio, 44100.0f * 2.0833333e-5f);
    EXPECT_EQ(context.outputFrame().size(), 128u);

    try {
        KsAiDtlnContext missing({48000, fixture("dtln"), "no_such_voice"});
        ADD_FAILURE();
    } catch (const kestrane::error::KsFileError& failure) {
        EXPECT_EQ(std::string(failure.what()), "class kestrane::error::KsFileError: Onnx config file at " +
                                                   (fixture("dtln") / "no_such_voice.dat").string() +
                                                   " doesn't exist or can't be opened\n");
    }
    // This name leads back to the existing dtln_identity.dat, so the refusal comes from the path
    // inside the name and not from a missing file.
    EXPECT_ANY_THROW(KsAiDtlnContext({48000, fixture("dtln"), "../dtln/dtln_identity"}));
}

TEST_F(Dtln, SpeechThroughIdentitySubmodelsIsTheInputTimesTheWindowsOverlapSum) {
    KsAiDtlnProcessor processor(identityVoice(48000));
    EXPECT_EQ(processor.getParameterId("anything"), -1);
    const std::vector<float> speech = kestrane::testing::spokenPhrase("the quick brown fox", 48000, 0.1, 0.1);
    // Stopping here also protects the arithmetic below: the expected length is an unsigned
    // subtraction of 384, which would wrap for an empty phrase.
    ASSERT_GT(speech.size(), 48000u) << "espeak-ng and sox make the speech";

    constexpr std::size_t frame = 512, hop = 128;
    std::vector<float> window(frame);
    for (std::size_t i = 0; i < frame; ++i) {
        // A symmetric window: dividing by 511 puts 0.54 - 0.46 = 0.08 at both index 0 and index
        // 511.
        window[i] = 0.54f - 0.46f * std::cos(static_cast<float>(i) * 6.2831855f * (1.0f / (frame - 1)));
    }
    std::vector<double> overlapSum(hop, 0.0);
    for (std::size_t j = 0; j < hop; ++j) {
        for (std::size_t i = 0; i < frame / hop; ++i) {
            // Sample j of a hop lies under four frames, at window positions j, j + 128, j + 256
            // and j + 384. The four values add up to about 4 * 0.54 = 2.16, and the expected
            // output keeps that gain.
            overlapSum[j] += window[i * hop + j];
        }
    }
    std::vector<float> output;
    for (std::size_t at = 0; at + hop <= speech.size(); at += hop) {
        std::vector<float> block(speech.begin() + at, speech.begin() + at + hop);
        // The block is processed in place, and a return value of hop means it now holds output.
        // The other branch is allowed only before the first output, so a later gap fails the test.
        if (processor.process(block.data(), hop) == hop) {
            output.insert(output.end(), block.begin(), block.end());
        } else {
            EXPECT_TRUE(output.empty());
        }
    }
    // The first output block comes once a whole frame is queued: a delay of frame - hop.
    ASSERT_EQ(output.size(), speech.size() / hop * hop - (frame - hop));
    double worst = 0;
    for (std::size_t t = frame - hop; t < output.size(); ++t) {  // once four frames overlap
        // Blocks without output were not appended, so output[t] lines up with speech[t]. For t =
        // 500 the position in the hop is 500 % 128 = 116.
        worst = std::max(worst, std::abs(output[t] - speech[t] * overlapSum[t % hop]));
    }
    EXPECT_LT(worst, 1e-5);
}

TEST_F(Dtln, TheNoiseSuppressionNodeRunsTheVoice) {
    // The fractional rate has to act as 48000: the expectations below count in plain 128-sample
    // hops with no resampling.
    kestrane::core::nodes::VAudioNodeNoiseSuppressionDTLN node(48000.9f, fixture("dtln").string(), "dtln_identity");
    EXPECT_EQ(node.getTypeName(), "VAudioNodeNoiseSuppressionDTLN");
    EXPECT_EQ(node.getVersion(), "2.0.0");
    EXPECT_EQ(node.getParameterId("anything"), -1);
    std::vector<float> block(128, 0.25f);
    // Three blocks queue 384 of the 512 samples a frame needs. processMono writes its silence over
    // the block, so the input is filled in again for the next call.
    for (int i = 0; i < 3; ++i) {
        node.processMono(block.data(), block.size());
        EXPECT_EQ(block[0], 0.0f) << "silent until a frame is queued";
        block.assign(128, 0.25f);
    }
    node.processMono(block.data(), block.size());
    // The first frame's first hop: the input under the window's rising edge.
    for (const std::size_t j : {std::size_t{0}, std::size_t{64}, std::size_t{127}}) {
        // Only one frame covers this hop, so a single window value applies and not the overlap
        // sum. The constant 0.25 becomes 0.25 * 0.08 = 0.02 at j = 0 and about 0.0538 at j = 64.
        EXPECT_NEAR(block[j], 0.25f * (0.54f - 0.46f * std::cos(6.2831855f * j / 511.0f)), 1e-6) << j;
    }
}

TEST_F(Dtln, MissingModelsFailTheNodesCreation) {
    // The voice lives in the dtln folder below this one, so its files are not found and the
    // constructor itself throws.
    EXPECT_ANY_THROW(
        kestrane::core::nodes::VAudioNodeNoiseSuppressionDTLN(48000, fixture("").string(), "dtln_identity"));
}

// A model whose output goes wrong (not a number, infinite, absurdly loud) on a loud burst: those blocks pass
// through, the model starts again from a clean state, and a second later it sounds as a twin with a sound
// model does; the fault is counted, and logged once. A state gone wrong is caught before it is fed back.
TEST_F(Dtln, OutputThatIsNotASaneSignalPassesThroughAndTheModelRecovers) {
    using kestrane::core::nodes::VAudioNodeNoiseSuppressionDTLN;
    struct Case {
        const char* voice;
        bool outputFaults;  // else only its state goes wrong
    };
    for (const Case& c :
         {Case{"dtln_nan", true}, Case{"dtln_inf", true}, Case{"dtln_huge", true}, Case{"dtln_nan_state", false}}) {
        SCOPED_TRACE(c.voice);
        EngineLogCapture log;
        VAudioNodeNoiseSuppressionDTLN node(48000, fixture("dtln").string(), c.voice);
        VAudioNodeNoiseSuppressionDTLN twin(48000, fixture("dtln").string(), "dtln_identity");
        constexpr std::size_t block = 480;
        std::vector<float> output, twinOutput;
        bool passedThrough = true;
        for (std::size_t at = 0; at < 96000; at += block) {
            std::vector<float> input(block);
            for (std::size_t i = 0; i < block; ++i) {
                // The run lasts 200 blocks, and the burst fills blocks 50 to 59 exactly, so no
                // block mixes the two levels.
                const bool burst = at + i >= 24000 && at + i < 28800;  // 0.5 s to 0.6 s, above the models' 0.5
                input[i] = (burst ? 0.9f : 0.3f) * std::sin(0.0288f * static_cast<float>(at + i));
            }
            std::vector<float> samples = input, twinSamples = input;
            // Read before each call, so that a rise marks this very block as rejected; such a
            // block must come back equal to its input.
            const std::uint64_t rejectedBefore = node.rejectedOutputs();
            node.processMono(samples.data(), block);
            twin.processMono(twinSamples.data(), block);
            if (node.rejectedOutputs() != rejectedBefore) {
                passedThrough = passedThrough && samples == input;
            }
            output.insert(output.end(), samples.begin(), samples.end());
            twinOutput.insert(twinOutput.end(), twinSamples.begin(), twinSamples.end());
        }
        // This bound also catches NaN, for which the comparison is false. The std::max below
        // cannot, since it keeps the old value when the new one is NaN.
        EXPECT_TRUE(std::all_of(output.begin(), output.end(), [](float v) { return std::abs(v) <= 4.0f; }));
        EXPECT_TRUE(passedThrough);
        EXPECT_EQ(node.rejectedOutputs() > 0, c.outputFaults) << node.rejectedOutputs();
        double worst = 0;
        for (std::size_t t = 48000; t < output.size(); ++t) {
            worst = std::max(worst, static_cast<double>(std::abs(output[t] - twinOutput[t])));
        }
        EXPECT_LT(worst, 1e-6);
        // Log lines are queued, so they are flushed before they are counted; otherwise late ones
        // could be missed.
        kestrane::core::EngineLog::flushQueued();
        const std::vector<std::string> lines = log.lines();
        const auto logged = [&lines](const char* part) {
            return std::count_if(lines.begin(), lines.end(),
                                 [part](const std::string& line) { return line.find(part) != std::string::npos; });
        };
        EXPECT_EQ(logged("output is not finite"), c.outputFaults ? 1 : 0);
        EXPECT_EQ(logged("recurrent state is not finite"), 1);
    }
}

// Every file the voice names (its configuration and both submodels) is read only from inside the voice's
// folder: a symbolic link that leaves it is refused, one that stays inside is followed.
TEST_F(Dtln, FilesTheVoiceNamesAreNotReadThroughLinksLeavingItsFolder) {
    const char* const files[] = {"dtln_identity.dat", "dtln_identity_pt0.dat", "dtln_identity_pt1.dat"};
    for (const char* linked : files) {
        for (const bool leaves : {true, false}) {
            SCOPED_TRACE(std::string(linked) + (leaves ? " leaving" : " staying inside"));
            ScratchFolder scratch;
            const std::filesystem::path voice = scratch.path() / "voice";
            const std::filesystem::path elsewhere = leaves ? scratch.path() / "elsewhere" : voice / "kept";
            std::filesystem::create_directories(voice);
            std::filesystem::create_directories(elsewhere);
            for (const char* file : files) {
                // Comparing pointers is enough, because linked is taken from this same array. The
                // linked file is copied to the other folder only, which leaves its name free for
                // the link.
                const std::filesystem::path copy = file == linked ? elsewhere / file : voice / file;
                std::filesystem::copy_file(fixture("dtln") / file, copy);
            }
            std::filesystem::create_symlink(elsewhere / linked, voice / linked);
            const auto create = [&] {
                kestrane::core::nodes::VAudioNodeNoiseSuppressionDTLN(48000, voice.string(), "dtln_identity");
            };
            if (leaves) {
                try {
                    create();
                    ADD_FAILURE() << "read through the link";
                } catch (const kestrane::exceptions::IncorrectFormatException& refusal) {
                    EXPECT_NE(std::string(refusal.what()).find("symbolic link"), std::string::npos) << refusal.what();
                }
            } else {
                // The counterpart shows that the copied set is complete and that a link as such is
                // no reason to refuse.
                EXPECT_NO_THROW(create());
            }
        }
    }
}

}  // namespace dtln_test
