/*
 * Checks how a voice's JSON configuration becomes a LuConvConfig, together with the rings, typed
 * scalars, references, readers and writers it relies on, and the store of speaker parameters. The
 * configuration tests start from a generated voice on disk, change one thing in a fresh copy and
 * compare the whole refusal text. Other tests build a context or a set of sections by hand and
 * call the parts directly. The numbers inside several messages are enum values, so reordering
 * those enums changes the expected texts.
 */
#include "ConfigFailure.hpp"

#include "kestrane/ai/JsonReaders.hpp"
#include "kestrane/ai/luconv/LuConvConfig.hpp"
#include "kestrane/ai/luconv/SpeakerParamsStore.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <variant>

namespace kestrane::ai {
namespace luconv_config_test {

using nlohmann::json;

// Reads the file again at each call, so a change made by one test can't leak into another. If the
// file can't be opened the text stays empty and json::parse throws, which makes a wrong fixture
// path show up at once.
json plainVoiceConfig() {
    std::ifstream file(std::filesystem::path(KESTRANE_AI_FIXTURES) / "plain/luconv/luconv_voice.json");
    std::stringstream text;
    text << file.rdbuf();
    return json::parse(text.str());
}

// Gives the exact text of the exception, or "accepted" when the call returns normally. Tests
// compare with that word to state that something must succeed.
template <class Read>
std::string failureOf(Read read) {
    try {
        read();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "accepted";
}

// Each read starts from a new LuConvConfig that is thrown away afterwards, so whatever a refused
// read has already filled in affects nothing else.
std::string readFailure(const json& root) {
    return failureOf([&] {
        LuConvConfig config;
        readLuConvConfig(root, config);
    });
}

// A change to the generated voice's configuration and the refusal it must meet.
struct Case {
    // A label that is printed when the case fails; it takes no part in the check.
    const char* what;
    // Edits the parsed JSON in place, before any of it is read into a LuConvConfig.
    std::function<void(json&)> change;
    // The complete what() text, with the class name and newline that parseError adds where a
    // KsParseError is expected.
    std::string message;
};

// Takes the array by reference so that its length is deduced. Each case gets its own unchanged
// configuration, so the order of the cases doesn't matter.
template <std::size_t N>
void expectRefusals(const Case (&cases)[N]) {
    for (const Case& c : cases) {
        json config = plainVoiceConfig();
        c.change(config);
        EXPECT_EQ(readFailure(config), c.message) << c.what;
    }
}

TEST(FeatureRing, OverwritesItsOldestWhenFullAndKeepsOldElementsWhenResized) {
    FeatureRing ring;
    // Resizing only provides the slots: after two pushes the count is 2 and the ring of three
    // isn't full yet.
    ring.resize(3, 0.0f);
    ring.push(1);
    ring.push(2);
    EXPECT_EQ(ring.count(), 2u);
    EXPECT_FALSE(ring.full());
    ring.push(3);
    EXPECT_TRUE(ring.full());
    EXPECT_EQ(ring.oldest(), 1);
    EXPECT_EQ(ring.newest(), 3);
    // The fourth push into three slots replaces the 1. The oldest element moves on to 2 and the
    // count stays at 3.
    ring.push(4);
    EXPECT_EQ(ring.oldest(), 2);
    EXPECT_EQ(ring.newest(), 4);
    EXPECT_EQ(ring.count(), 3u);

    FeatureRing grown;
    // The fill value applies only to slots that a resize adds: after growing from 2 to 4 the first
    // two still hold 7 and the others 9. None of them counts as pushed, so the 5 is both the first
    // and the oldest element.
    grown.resize(2, 7.0f);
    grown.resize(4, 9.0f);
    grown.push(5);
    EXPECT_EQ(grown.oldest(), 5);  // written over the first kept element
    ring.clear();
    EXPECT_EQ(ring.count(), 0u);
    // An emptied ring answers 0 when asked for its oldest element; it neither throws nor returns
    // the stale 2.
    EXPECT_EQ(ring.oldest(), 0);
}

TEST(ContextScalar, ReadsOnlyTheTypeItHolds) {
    LuConvContextBase context(27, 10, 11, 3);
    // An untouched slot holds the float 0, not an empty state, so reading it as an integer throws
    // even before anything was written.
    EXPECT_EQ(context.configScalars[3].get<float>(), 0.0f);
    EXPECT_THROW(context.configScalars[3].get<std::int32_t>(), std::bad_variant_access);
    // Writing changes the type of the slot along with its value. From here on only an int64 read
    // works, and the float read that would have worked before throws.
    context.configScalars[12].set(std::int64_t{5});
    EXPECT_THROW(context.configScalars[12].get<float>(), std::bad_variant_access);
    EXPECT_EQ(context.configScalars[12].get<std::int64_t>(), 5);
    // These element types compile but are refused when called, so the mistake appears at run time
    // and not in the build.
    EXPECT_EQ(failureOf([&] { context.getFeatureBuffer<std::int32_t>(1); }),
              "LuConvContextBase doesn't currently support buffers of ints");
    EXPECT_EQ(failureOf([&] { context.getFeatureRing<std::int64_t>(1); }),
              "LuConvContextBase doesn't currently support ring buffers of int64_t");
}

TEST(ConfigReference, ParsesEveryAcceptedFormAndRefusesTheRest) {
    // All the accepted forms below are parsed with this size of 80. Only the zeros and the buffer
    // take it over; scalars, rings, inputs and sharded tensors come out with size 1.
    const json sized = {{"size", 80}};
    struct Case {
        std::string text;
        ReferenceSource source;
        ReferenceNature nature;
        std::string name;
        std::uint64_t size;
    };
    const Case cases[] = {
        {"init_zeroes", ReferenceSource::Constant, ReferenceNature::Zeros, "", 80},
        {"config_scalars:hop", ReferenceSource::ConfigScalars, ReferenceNature::Scalar, "hop", 1},
        {"model_config_scalars:g", ReferenceSource::ModelConfigScalars, ReferenceNature::Scalar, "g", 1},
        {"feature_scalars:f", ReferenceSource::Features, ReferenceNature::Scalar, "f", 1},
        {"feature_buffers:b", ReferenceSource::Features, ReferenceNature::Buffer, "b", 80},
        {"feature_rings:", ReferenceSource::Features, ReferenceNature::Ring, "", 1},
        {"inputs:state", ReferenceSource::EncoderDecoderInputs, ReferenceNature::Input, "state", 1},
        {"sharded_tensors:s", ReferenceSource::ShardedTensors, ReferenceNature::Sharded, "s", 1},
    };
    for (const Case& c : cases) {
        const ConfigReference reference = parseReference(c.text, sized);
        EXPECT_EQ(reference.source, c.source) << c.text;
        EXPECT_EQ(reference.nature, c.nature) << c.text;
        EXPECT_EQ(reference.name, c.name) << c.text;
        EXPECT_EQ(reference.size, c.size) << c.text;
    }
    // Apart from init_zeroes, which stands alone, a reference needs exactly one colon. Sources are
    // matched with their case, so a capital letter is enough for a refusal.
    const std::pair<std::string, std::string> refusals[] = {
        {"a:b:c", "String reference doesn't match the pattern source:name (actual value was a:b:c)"},
        {"hop", "String reference doesn't match the pattern source:name (actual value was hop)"},
        {"Config_scalars:x", "String reference doesn't have an accepted source (actual value was Config_scalars)"},
        {"init_zeroes:x", "String reference doesn't have an accepted source (actual value was init_zeroes)"},
    };
    for (const auto& [text, message] : refusals) {
        EXPECT_EQ(failureOf([&] { parseReference(text, sized); }), parseError(message));
    }
    // A buffer's size is required even though a tensor entry's is optional.
    EXPECT_EQ(failureOf([&] { parseReference("feature_buffers:b", json::object()); }),
              parseError("There is no node named size in the supplied parent"));
    // Only part of the text is searched for here. The entry has no size either, yet the complaint
    // is about its source being a number, which shows that the missing size is tolerated.
    EXPECT_NE(failureOf([&] {
                  readEncoderDecoderTensorEntry("x", {{"tensor_id", 0}, {"type", "float"}, {"source", 0}}, "source");
              }).find("is not an string"),
              std::string::npos);
}

TEST(ConfigReference, BufferSizesMustMatchTheirFeature) {
    // The size is declared twice, once with the feature (64) and once with the reference that uses
    // it (80). The two must be equal; the larger one is not simply accepted.
    EXPECT_EQ(failureOf([] { checkSizeConsistency({3, "float", 64}, {ReferenceSource::Features, ReferenceNature::Buffer,
                                                                       "mfcc", 0.0f, 80}); }),
              parseError("Error while checking size consistency between buffer or ring feature 3 with size 64 and "
                         "input data reference mfcc with size 80"));
}

TEST(ContextReaders, WriteIntoBuffersOnlyWhatFitsAndRefuseWhatCannotBeWritten) {
    LuConvContextBase context(27, 10, 11, 3);
    context.resizeFeatureBuffer(4, 80, 1.0f);
    BufferWriterContextFeature<float> writer(4);
    // One value more than the buffer of 80 holds, so the same array serves both the write that
    // fits and the one that doesn't.
    const std::vector<float> values(81, 2.0f);
    writer.write(context, values.data(), 40);
    // 40 values fill elements 0 to 39. Element 40 still has its fill value of 1, so a short write
    // leaves the rest of the buffer alone.
    EXPECT_EQ(context.featureBuffers[4][39], 2.0f);
    EXPECT_EQ(context.featureBuffers[4][40], 1.0f);
    EXPECT_EQ(failureOf([&] { writer.write(context, values.data(), 81); }),
              "class kestrane::error::KsBufferError: BufferWriterContextFeature: tried to write 81 items into a "
              "context buffer (ID 4) that is only 80 elements long\n");
    // The length is checked before anything is copied: a refused write of 81 values has not
    // changed even the elements that would have fitted.
    EXPECT_EQ(context.featureBuffers[4][40], 1.0f);

    LuConvSections sections;
    sections.modelConfigScalars["g"] = {2, "float"};
    sections.configScalars["hop"] = {10, "int32"};
    const ConfigReference model{ReferenceSource::ModelConfigScalars, ReferenceNature::Scalar, "g"};
    // Model scalars can be read but not written. The same reference gives a reader here and is
    // refused as a writer below, where the 2 in the message is the value of ModelConfigScalars.
    EXPECT_NO_THROW(makeScalarReader<float>(sections, model));
    EXPECT_EQ(failureOf([&] { makeScalarWriter<float>(sections, model); }),
              parseError("Unknown scalar writer source: 2"));
    EXPECT_EQ(failureOf([&] {
                  makeScalarReader<float>(sections, {ReferenceSource::EncoderDecoderInputs, ReferenceNature::Input, "x"});
              }),
              parseError("Unknown scalar reader source: 4"));
    // The name is looked up when the reader is made, so a misspelt name fails while the voice is
    // loading and not in the middle of processing.
    EXPECT_EQ(failureOf([&] {
                  makeScalarReader<float>(sections, {ReferenceSource::ConfigScalars, ReferenceNature::Scalar, "nope"});
              }),
              parseError("Unable to find nope in config_scalars"));

    // A float reader of an int32 slot fails until a float is written there.
    context.configScalars[10].set(std::int32_t{240});
    // Making a float reader for an entry declared int32 succeeds, since the declared type isn't
    // compared here. The mismatch shows only when the slot is read.
    const auto reader = makeScalarReader<float>(sections, {ReferenceSource::ConfigScalars, ReferenceNature::Scalar, "hop"});
    EXPECT_THROW(reader->read(context), std::bad_variant_access);
    // The writer doesn't convert to the declared type either: it puts a float into the slot, and
    // that is why the same reader works afterwards.
    makeScalarWriter<float>(sections, {ReferenceSource::ConfigScalars, ReferenceNature::Scalar, "hop"})->write(context, 3.5f);
    EXPECT_EQ(reader->read(context), 3.5f);
}

TEST(TensorBindings, RefuseNaturesTypesAndInputsThatCannotBeBound) {
    // JSON pointers reach straight into the nested section, so each case below can change a single
    // field of a single tensor and leave the other bindings valid.
    const json::json_pointer inputs("/encoder_decoder_config/inputs");
    const json::json_pointer outputs("/encoder_decoder_config/outputs");
    // In the "Wrong nature" texts the number in brackets is the ReferenceNature: 2 for zeros, 3
    // for a ring, 4 for an input. A reference can be well formed and still be refused for the
    // place it is used in; rings, for instance, can't be the target of an output.
    const Case cases[] = {
        {"ring output", [&](json& c) { c[outputs]["f0_out"]["target"] = "feature_rings:f0"; },
         parseError("Wrong nature for reference f0(3)")},
        {"zeros output", [&](json& c) { c[outputs]["f0_out"]["target"] = "init_zeroes"; c[outputs]["f0_out"]["size"] = 1; },
         parseError("Wrong nature for reference (2)")},
        {"input from an input", [&](json& c) { c[inputs]["f0"]["source"] = "inputs:state"; },
         parseError("Wrong nature for reference state(4)")},
        {"model-config output", [&](json& c) { c[outputs]["f0_out"]["target"] = "model_config_scalars:model_gain"; },
         parseError("Unknown scalar writer source: 2")},
        {"feedback to nothing", [&](json& c) { c[outputs]["state_out"]["target"] = "inputs:nothing"; },
         parseError("Unable to find nothing in encoder decoder inputs")},
        {"type in capitals", [&](json& c) { c[inputs]["f0"]["type"] = "Float"; },
         "Unknown type found during parsing of the config file: Float"},
        {"buffer of another size", [&](json& c) { c[inputs]["mfcc"]["size"] = 31; },
         parseError("Error while checking size consistency between buffer or ring feature 3 with size 30 and input "
                    "data reference mfcc with size 31")},
        {"ring without its section entry", [&](json& c) { c[inputs]["f0"]["source"] = "feature_rings:"; },
         parseError("Unable to find  in feature_rings")},
    };
    expectRefusals(cases);
}

TEST(LuConvConfig, ReadsTheGeneratedVoiceAndNamesTheMissingParts) {
    LuConvConfig config;
    json root = plainVoiceConfig();
    // The first row for a speaker wins, so 3 maps to 7 and the later 9 is ignored. Ids beyond the
    // second in a row are ignored too, so 99 has no effect.
    root["speaker_id_map"] = {{3, 7}, {3, 9}, {5, 1, 99}};
    readLuConvConfig(root, config);
    EXPECT_EQ(config.speakerIdMap.at(3), 7);
    EXPECT_EQ(config.speakerIdMap.at(5), 1);
    EXPECT_EQ(config.maxConfigScalarId, 25);
    EXPECT_EQ(config.maxModelConfigScalarId, 0);
    EXPECT_EQ(config.modelFileName, "luconv_network.tflite");
    // This and the following counts describe the generated voice, so they have to be adjusted
    // whenever that fixture gains or loses nodes or tensors.
    EXPECT_EQ(config.nodeNames.size(), 8u);
    EXPECT_EQ(config.bindings.tensorWriters.size(), 6u);
    EXPECT_EQ(config.bindings.tensorReaders.size(), 3u);
    // Fatal, because the lines below index both elements and would run past the end of a shorter
    // list.
    ASSERT_EQ(config.publicParameters.size(), 2u);
    EXPECT_EQ(config.publicParameters[0].name, "pitch_shift");  // ascending names
    EXPECT_EQ(config.publicParameters[0].kind, 1);
    EXPECT_EQ(config.publicParameters[1].name, "speaker");
    EXPECT_EQ(config.publicParameters[1].kind, 0);
    EXPECT_EQ(config.publicParameters[1].maxValue, 12.0f);

    json withoutOptional = plainVoiceConfig();
    // Only these two parts may be missing. Most of the cases further down remove or damage a part
    // that must be there.
    withoutOptional["cpp_config"].erase("sharded_tensors");
    withoutOptional["encoder_decoder_config"]["inputs"].erase("stats");
    EXPECT_EQ(readFailure(withoutOptional), "accepted");

    // The limits appear in the messages: scalar ids up to 4095, buffer ids up to 10, sizes up to
    // 1048576. A buffer may have size 0 but a ring needs at least 1. Bad numbers must be reported
    // as written, so -1 stays -1, and 1ull << 40 appears as 1099511627776 and isn't cut to 32
    // bits, where it would turn into an acceptable 0.
    const Case cases[] = {
        {"no rings", [](json& c) { c["cpp_config"].erase("feature_rings"); },
         parseError("There is no node named feature_rings inside the cpp_config node")},
        {"no model", [](json& c) { c.erase("model"); }, parseError("There is no node named model inside the <ROOT> node")},
        {"model a number", [](json& c) { c["model"] = 3; },
         parseError("Trying to read a string, but the json node named \"model\" under <ROOT> is not an string")},
        {"no synth section", [](json& c) { c.erase("synth_config"); },
         parseError("There is no node named synth_config inside the <ROOT> node")},
        {"a short speaker row", [](json& c) { c["speaker_id_map"] = {{3}}; },
         parseError("The row at pos 0 of speaker_id_map holds fewer than two ids")},
        {"a buffer past the store", [](json& c) { c["cpp_config"]["feature_buffers"]["mfcc"]["id"] = 11; },
         parseError("The id 11 of mfcc in feature_buffers is outside 0 to 10")},
        {"a negative scalar id", [](json& c) { c["cpp_config"]["config_scalars"]["hop"]["id"] = -1; },
         parseError("The id -1 of hop in config_scalars is outside 0 to 4095")},
        {"a huge buffer", [](json& c) { c["cpp_config"]["feature_buffers"]["mfcc"]["size"] = 1ull << 40; },
         parseError("The size 1099511627776 of mfcc in feature_buffers is outside 0 to 1048576")},
        {"an empty ring", [](json& c) { c["cpp_config"]["feature_rings"]["f0"]["size"] = 0; },
         parseError("The size 0 of f0 in feature_rings is outside 1 to 1048576")},
    };
    expectRefusals(cases);
}

TEST(SpeakerParamsStore, ServesOneSpeakerAtATimeAndNamesWhatIsMissing) {
    SpeakerParamsStore store;
    // Asking before anything was parsed is an error of its own, distinct from asking for an
    // unknown speaker.
    EXPECT_EQ(failureOf([&] { store.get(1); }), "class std::runtime_error: get() called before parse()\n");
    // Parsing accepts this text although three of its speakers are unusable: 5 lacks max_f0, -2
    // has a string for a number and 7 is an array. A speaker is examined only when it is asked
    // for, so one bad entry doesn't cost the others.
    store.parse(u"{\"speaker_5\": {\"mean_f0\": 1, \"std_f0\": 2, \"min_f0\": 3, \"mean_loudness\": 5, \"std_loudness\": 6},"
                u" \"speaker_-2\": {\"mean_f0\": 1, \"std_f0\": 2, \"min_f0\": 3, \"max_f0\": 4, \"mean_loudness\": 5,"
                u" \"std_loudness\": \"x\"}, \"speaker_7\": [], \"speaker_8\": {\"mean_f0\": 1, \"std_f0\": 2,"
                u" \"min_f0\": 3, \"max_f0\": 4, \"mean_loudness\": 5, \"std_loudness\": 6}}",
                L"ksai_sps.dat");
    // Speaker 0 isn't in the text, yet asking for it doesn't throw: it returns parameters marked
    // as not valid, with no values. Callers have to look at valid before they use them.
    EXPECT_FALSE(store.get(0).valid);
    EXPECT_TRUE(store.get(0).values.empty());
    EXPECT_EQ(failureOf([&] { store.get(5); }),
              "class std::runtime_error: speaker node (speaker_5 doesn't contain the label max_f0\n");
    // The sign is part of the node name, so a negative id is looked up as speaker_-2.
    EXPECT_EQ(failureOf([&] { store.get(-2); }),
              "class std::runtime_error: std_loudness node inside speaker_-2 node is not an number\n");
    // Caught by hand and not through failureOf, because the missing speaker is named only by
    // fileName(), while the message ends after the dash.
    try {
        store.get(9);
        ADD_FAILURE();
    } catch (const error::KsParseError& failure) {
        EXPECT_EQ(std::string(failure.what()), parseError("speaker params file doesn't contain the speaker id - "));
        EXPECT_EQ(failure.fileName(), L"speaker_9");
    }
    EXPECT_EQ(failureOf([&] { store.get(7); }), parseError("speaker node is not an object - "));
    // The failed requests above have left speaker 0 in place, so a refused speaker is never left
    // half loaded as the current one.
    EXPECT_EQ(store.current().speakerId, 0);
    const SpeakerParams& eight = store.get(8);
    EXPECT_TRUE(eight.valid);
    // The values follow a fixed order of labels: mean, deviation, minimum and maximum of f0, then
    // mean and deviation of loudness. The JSON library keeps its keys sorted by name, so simply
    // walking the node would give 4, 1, 5, 3, 2, 6.
    EXPECT_EQ(eight.values, (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(eight.maxF0, 4.0f);
}

}  // namespace kestrane::ai

}  // namespace luconv_config_test
