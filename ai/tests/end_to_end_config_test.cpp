/*
 * Checks how an EndToEnd voice's JSON document becomes an EndToEndConfig, and which documents are
 * refused with what text. Reading and limits are two steps: copyOnnxConfig checks the structure
 * and fills the configuration, then checkEndToEndLimits judges the sizes in it. Most tests start
 * from validConfig and change a single thing, so the outcome can be put down to that change. Where
 * a document holds two faults, the text reported shows the order of the steps.
 */
#include "ConfigFailure.hpp"
#include "kestrane/ai/ConfigErrors.hpp"
#include "kestrane/ai/EndToEndConfig.hpp"

#include <gtest/gtest.h>

namespace end_to_end_config_test {

using namespace kestrane::ai;
using nlohmann::json;

// h_in gives its shape as the plain number 4 and h_out gives none, so the valid document covers
// both of those forms too.
json validConfig() {
    return json::parse(R"({"version": "1.0.0", "model": "net.onnx",
        "params": {"num_mels": 80, "num_freq": 513, "n_fft": 1024, "hop_size": 256, "win_size": 1024,
                   "sampling_rate": 22050, "fmin": 0, "fmax": 8000},
        "inputs": {"input_mel": {"index": 0, "type": "float32", "tensor_name": "mel", "shape": [1, 80, 1]},
                   "h_in": {"index": 1, "type": "float32", "tensor_name": "h", "source": "state", "shape": 4}},
        "outputs": {"spec": {"index": 0, "type": "float32", "tensor_name": "spec", "shape": [1, 9, 65]},
                    "phase": {"index": 1, "type": "float32", "tensor_name": "phase", "shape": [1, 9, 65]},
                    "h_out": {"index": 2, "type": "float32", "tensor_name": "h_out", "target": "inputs:h_in"}}})");
}

std::string failureOf(const json& document) { return configFailure<EndToEndConfig>(document); }
// Texts come in three kinds: with this prefix, with parseError alone, and straight from the JSON
// library. A table entry therefore also fixes which kind is reported.
std::string configError(const std::string& text) { return parseError("Error while parsing config: " + text); }

TEST(EndToEndConfig, AValidDocumentIsReadFieldByField) {
    EndToEndConfig config;
    copyOnnxConfig(validConfig(), config);
    EXPECT_EQ(config.model, "net.onnx");
    EXPECT_EQ(config.samplingRate, 22050);
    EXPECT_EQ(config.numMels, 80u);
    EXPECT_EQ(config.numFreq, 513u);
    EXPECT_EQ(config.nFft, 1024u);
    EXPECT_EQ(config.hopSize, 256);
    EXPECT_EQ(config.winSize, 1024u);
    EXPECT_EQ(config.fmax, 8000u);
    // The document has no members for these three. The 9 and 65 below are the second and third
    // entries of the spec shape.
    EXPECT_EQ(config.historyFrames, 2u);
    EXPECT_EQ(config.futureFrames, 1u);
    EXPECT_EQ(config.overlapThreshold, 64u);
    EXPECT_EQ(config.spectrumBins, 9u);
    EXPECT_EQ(config.spectrumTimesteps, 65u);
    EXPECT_EQ(config.speakerId.load(), 1) << "no speaker input";
    EXPECT_FALSE(config.hasMaxSpeakerId);
    EXPECT_EQ(config.inputs.at("h_in").shape, std::vector<std::int64_t>{4});
    EXPECT_TRUE(config.inputs.at("h_in").hasSource);
    EXPECT_EQ(config.outputs.at("h_out").target, "inputs:h_in");
    EXPECT_EQ(config.outputs.at("h_out").index, 2);
    EXPECT_TRUE(config.outputs.at("h_out").shape.empty());
}

TEST(EndToEndConfig, EveryFaultIsReportedWithItsText) {
    struct Case {
        const char* pointer;
        json value;  // null with erase: the member is removed
        bool erase;
        std::string failure;
    };
    // Put into a document without max_speaker_id, this otherwise complete input has to be refused.
    const json speaker = json::parse(R"({"index": 2, "type": "int32", "tensor_name": "sid", "default": [3]})");
    // Some entries pin down more than their text. The source and default messages name h_in by its
    // tensor_name, h. The mel size 80.9 is accepted because it is cut to 80 and then equals
    // num_mels. A phase shape of 1, 8, 64 is wrong in both bins and timesteps, and the bins are
    // reported.
    const Case cases[] = {
        {"/version", "1.0", false,
         configError("config version (1.0) doesn't match the expected config version (1.0.0)")},
        {"/model", 3, false,
         parseError("Trying to read a string, but the json node named \"model\" under model is not an string")},
        {"/params", nullptr, true, configError("params section not found")},
        {"/params/num_freq", nullptr, true, parseError("There is no node named num_freq in the supplied parent")},
        {"/params/hop_size", "256", false,
         parseError("Trying to read an scalar, but the json node named \"hop_size\" is not a number")},
        {"/inputs", nullptr, true, configError("inputs section not found")},
        {"/inputs/input_mel", nullptr, true, configError("input_mel tensor not found in inputs section")},
        {"/inputs/input_mel/shape", nullptr, true, configError("shape attribute not found in input_mel node")},
        {"/inputs/input_mel/shape", json::array({80}), false,
         configError("shape attribute inside input_mel node is not an array or size is less than 2")},
        {"/inputs/input_mel/shape", json::array({1, 81, 1}), false,
         configError("parsed num mels (80) do not match corresponding dimension in input_mel input tensor (81)")},
        {"/inputs/input_mel/shape/1", 80.9, false, "accepted"},
        {"/inputs/input_mel/shape/1", "80", false, "[json.exception.type_error.302] type must be number, but is string"},
        {"/inputs/input_mel/index", nullptr, true, parseError("There is no node named index in the supplied parent")},
        {"/inputs/input_mel/index", "0", false,
         parseError("Trying to read an scalar, but the json node named \"index\" is not a number")},
        {"/inputs/input_mel/type", nullptr, true, parseError("There is no node named type inside the inputs node")},
        {"/inputs/input_mel/tensor_name", nullptr, true,
         parseError("There is no node named tensor_name in the supplied parent")},
        {"/inputs/input_mel/tensor_name", 5, false,
         "[json.exception.type_error.302] type must be string, but is number"},
        {"/inputs/h_in/source", 1, false,
         parseError("Trying to read a string, but the json node named \"source\" under h is not an string")},
        {"/inputs/h_in/default", json::array(), false,
         parseError("Error while parsing default attribute under h: default is expected to be a 1 element vector")},
        {"/inputs/h_in/default", 2, false,
         parseError("Trying to read a 1D vector, but the json node named \"default\" is not an array")},
        {"/inputs/h_in/default", json::array({"2"}), false,
         "[json.exception.type_error.302] type must be number, but is string"},
        {"/inputs/h_in/shape", "4", false, "[json.exception.type_error.302] type must be number, but is string"},
        {"/inputs/h_in/shape", json::array({true}), false,
         "[json.exception.type_error.302] type must be number, but is boolean"},
        {"/inputs/speaker_id", speaker, false,
         configError("max_speaker_id not found in params section, but speaker_id tensor found in inputs")},
        {"/outputs", nullptr, true, configError("outputs section not found")},
        {"/outputs/phase", nullptr, true, configError("phase tensor not found in outputs section")},
        {"/outputs/spec/shape", json::array({1, 9}), false,
         configError("shape attribute inside spec node is not an array or size is less than 3")},
        {"/outputs/phase/shape", json::array({1, 9, 64}), false,
         configError("spec and phase output tensors do not have matching timesteps dimension (65 != 64)")},
        {"/outputs/phase/shape", json::array({1, 8, 64}), false,
         configError("spec and phase output tensors do not have matching bins dimension (9 != 8)")},
        {"/outputs/h_out/target", 1, false,
         parseError("Trying to read a string, but the json node named \"target\" under h_out is not an string")},
        {"/outputs/h_out/type", nullptr, true, parseError("There is no node named type inside the outputs node")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer);
        json document = validConfig();
        const json::json_pointer pointer(c.pointer);
        if (c.erase) {
            // Removing needs the parent: for /inputs/input_mel/shape the member shape is erased
            // from /inputs/input_mel. Assigning null would leave the member in place, which is a
            // different fault.
            document[pointer.parent_pointer()].erase(pointer.back());
        } else {
            // The assignment also adds members the valid document lacks, such as default in h_in,
            // and a pointer ending in shape/1 changes a single element.
            document[pointer] = c.value;
        }
        EXPECT_EQ(failureOf(document), c.failure);
    }
}

TEST(EndToEndConfig, FaultsAreReportedInTheOrderOfTheSteps) {
    json document = validConfig();
    // Both faults are present, and the version is reported because it is checked before params is
    // looked for.
    document["version"] = "2";
    document.erase("params");
    EXPECT_EQ(failureOf(document),
              configError("config version (2) doesn't match the expected config version (1.0.0)"));
    // Every output description is read before the shapes are looked up.
    json outputs = validConfig();
    outputs["outputs"].erase("phase");
    // The missing phase would be reported on its own, but the bad index of h_out is met first.
    outputs["outputs"]["h_out"]["index"] = "x";
    EXPECT_EQ(failureOf(outputs), parseError("Trying to read an scalar, but the json node named \"index\" is not a number"));
}

TEST(EndToEndConfig, TheSpeakerComesFromItsInputsDefaultAndNeedsAMaximum) {
    json document = validConfig();
    document["params"]["max_speaker_id"] = 9;
    // In these braces a list of name and value pairs becomes an object, while {3} becomes the
    // array [3], the form default must have.
    document["inputs"]["speaker_id"] = {{"index", 2}, {"type", "int32"}, {"tensor_name", "sid"}, {"default", {3}}};
    EndToEndConfig config;
    copyOnnxConfig(document, config);
    EXPECT_EQ(config.speakerId.load(), 3);
    EXPECT_TRUE(config.hasMaxSpeakerId);
    EXPECT_EQ(config.maxSpeakerId, 9);

    // Two elements are accepted and the first one, 2, is taken; an empty array is refused in the
    // table above.
    document["inputs"]["speaker_id"]["default"] = {2, 5};
    EndToEndConfig two;
    copyOnnxConfig(document, two);
    EXPECT_EQ(two.speakerId.load(), 2);

    // Without a default the speaker is 0, while a document with no speaker input at all gives 1.
    document["inputs"]["speaker_id"].erase("default");
    EndToEndConfig none;
    copyOnnxConfig(document, none);
    EXPECT_EQ(none.speakerId.load(), 0) << "a speaker input without a default";

    // The maximum alone is accepted and kept, but without the input it leaves the speaker at 1.
    json maximumOnly = validConfig();
    maximumOnly["params"]["max_speaker_id"] = 4;
    EndToEndConfig withoutInput;
    copyOnnxConfig(maximumOnly, withoutInput);
    EXPECT_TRUE(withoutInput.hasMaxSpeakerId);
    EXPECT_EQ(withoutInput.speakerId.load(), 1);
}

TEST(EndToEndConfig, NumbersAreTruncatedAndArraySectionsKeyedByPosition) {
    json document = validConfig();
    // The fraction is cut off; rounding would give 8001.
    document["params"]["fmax"] = 8000.7;
    EndToEndConfig config;
    copyOnnxConfig(document, config);
    EXPECT_EQ(config.fmax, 8000u);

    // An array of inputs is stored under "0", "1", ...: no "input_mel" member, so the shape lookup refuses it.
    json listed = validConfig();
    listed["inputs"] = json::array({listed["inputs"]["input_mel"]});
    EndToEndConfig fromList;
    EXPECT_EQ(failureOf(listed), configError("input_mel tensor not found in inputs section"));
    // failureOf returns only the text, so the copy is repeated to look at what was stored. The
    // inputs are already in place when the shape lookup throws, which is why they can be examined
    // after the failure.
    try {
        copyOnnxConfig(listed, fromList);
    } catch (const kestrane::error::KsParseError&) {
    }
    EXPECT_EQ(fromList.inputs.count("0"), 1u);
}

// Sizes the chain cannot serve are refused before anything is sized from them, naming the limit.
TEST(EndToEndConfig, SizesOutsideWhatTheChainServesAreRefused) {
    struct Case {
        const char* pointer;
        json value;
        std::string failure;
    };
    // The order of the checks shows here too: with n_fft at 100000 or 1000, win_size no longer
    // equals it, yet the fault of n_fft itself is reported. 1000 is refused because 1000 / 32 =
    // 31.25. An fmin equal to fmax is already too high. In both served pairs hop_size is four
    // times the timesteps less one: 4 * 64 = 256 and 4 * 80 = 320.
    const Case cases[] = {
        {"/params/win_size", 512, configError("win_size (512) must equal n_fft (1024)")},
        {"/params/n_fft", 100000, configError("n_fft (100000) must lie between 32 and 8192")},
        {"/params/n_fft", 1000, configError("n_fft (1000) must be a multiple of 32 whose other factors are 2, 3 and 5")},
        {"/params/sampling_rate", 0, configError("sampling_rate (0) must lie between 1000 and 768000")},
        {"/params/fmin", 8000, configError("fmin (8000) must be below fmax (8000)")},
        {"/params/hop_size", 2048, configError("hop_size (2048) must lie between 1 and n_fft (1024)")},
        {"/params/hop_size", 320,
         configError("spectrum frames of 9 bins and 65 timesteps at hop_size 320 are not served: 9 bins with 65 "
                     "timesteps at hop_size 256, or 81 at 320")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer);
        json document = validConfig();
        document[json::json_pointer(c.pointer)] = c.value;
        EndToEndConfig config;
        // The copy stands outside the try block: these documents must be read without complaint,
        // and the limits are a separate step afterwards.
        copyOnnxConfig(document, config);
        try {
            checkEndToEndLimits(config);
            ADD_FAILURE() << "accepted";
        } catch (const kestrane::error::KsParseError& refusal) {
            EXPECT_EQ(std::string(refusal.what()), c.failure);
        }
    }
    json numMels = validConfig();
    numMels["params"]["num_mels"] = 0;
    // The mel shape has to follow num_mels down to 0, or the copy would refuse the mismatch before
    // the limits are reached.
    numMels["inputs"]["input_mel"]["shape"] = {1, 0, 1};
    EndToEndConfig noMels;
    copyOnnxConfig(numMels, noMels);
    EXPECT_THROW(checkEndToEndLimits(noMels), kestrane::error::KsParseError);
    EndToEndConfig valid;
    copyOnnxConfig(validConfig(), valid);
    // An unchanged document passes, so the refusals above stem from the altered values.
    EXPECT_NO_THROW(checkEndToEndLimits(valid));
}

}  // namespace end_to_end_config_test
