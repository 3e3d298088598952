// The names the AI voices share: exact texts, registered stage ids and the parameter table.
#include "kestrane/neural/AiNames.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace kestrane::ai::names;

// Pins the stage table by position as well as by content: entry i must match row i, so reordering
// the table fails even when each name keeps its id. The ids do not follow the order of the rows;
// rolling_loudness, for one, has 15 and sits between 3 and 4.
TEST(AiNames, StagesOfTheConfigurationDrivenVoices) {
    const std::pair<std::string_view, int> expected[] = {{"rolling_f0", 1},
                                                         {"logmag", 2},
                                                         {"loudness", 3},
                                                         {"rolling_loudness", 15},
                                                         {"mfccs", 4},
                                                         {"stft", 5},
                                                         {"tensorflow_encoder_decoder", 11},
                                                         {"native_synth", 13},
                                                         {"last_encoder_decoder_layer", 16},
                                                         {"fixed_delay", 19},
                                                         {"rolling_f0_dnn", 18}};
    // Has to be an ASSERT: with tables of different length, the loop below would index past the
    // end of the shorter one.
    ASSERT_EQ(configDriven::registeredStages.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(configDriven::registeredStages[i].name, expected[i].first);
        EXPECT_EQ(configDriven::registeredStages[i].id, expected[i].second);
    }
    // Collects the names for lookup by text. The set holds views, not copies, and compares
    // characters exactly, so case counts.
    std::set<std::string_view> registered;
    for (const auto& stage : configDriven::registeredStages)
        registered.insert(stage.name);
    // None of these may be a registered stage; "MFCCS" differs from the registered "mfccs" only in
    // case. The explicit string_view around it is needed because a braced list in a range-for must
    // have elements of one type.
    for (std::string_view other : {configDriven::legacySynth, doZudu3::mfcc, lumbra::f0Dnn, std::string_view("MFCCS")})
        EXPECT_EQ(registered.count(other), 0u) << other;
}

// Compares both parameter tables field by field with rows written out here, then checks how
// processor ids turn into node variable ids. A change to a name, id, kind, default or range must
// be made in the table and in the row at the same position.
TEST(AiNames, ParametersAndTheirIds) {
    // One expected parameter. The numbers used below are small whole values, which float holds
    // exactly, so plain equality is enough for them.
    struct Row {
        std::string_view name;
        int id;
        ParameterKind kind;
        float initial, minimum, maximum;
    };
    // For a toggle the range is 0 to 1 and the initial value is the on or off state, so
    // adaptative_pitch starts switched on.
    const Row lumbraRows[] = {{"adaptative_pitch", 1000, ParameterKind::toggle, 1, 0, 1},
                              {"pitch_transposition", 1001, ParameterKind::range, 0, -24, 24}};
    // pitch_transposition is in both tables under the same text, but with its own id and range:
    // 1001 and 24 either way above, 2003 and 12 either way here. The text alone therefore does not
    // identify a parameter. The speaker row has 0 for both limits, so its range says nothing about
    // which speakers exist.
    const Row doZudu3Rows[] = {{"speaker_id", 2001, ParameterKind::speaker, 0, 0, 0},
                               {"timbre_scaling", 2002, ParameterKind::range, 0, -1, 1},
                               {"pitch_transposition", 2003, ParameterKind::range, 0, -12, 12},
                               {"adaptative_f0", 2004, ParameterKind::toggle, 1, 0, 1},
                               {"mod_f0", 2005, ParameterKind::toggle, 0, 0, 1},
                               {"noise_f0", 2006, ParameterKind::toggle, 0, 0, 1},
                               {"quantize_f0", 2007, ParameterKind::toggle, 0, 0, 1}};
    // Generic, so that it takes tables of different types and lengths; rows arrives as a reference
    // to the array, which keeps std::size working. A failed ASSERT leaves only this lambda, so the
    // second table is still checked after a mismatch in the first.
    auto check = [](const auto& table, const auto& rows) {
        ASSERT_EQ(table.size(), std::size(rows));
        for (std::size_t i = 0; i < table.size(); ++i) {
            EXPECT_EQ(table[i].name, rows[i].name);
            EXPECT_EQ(table[i].processorId, rows[i].id);
            EXPECT_EQ(table[i].kind, rows[i].kind);
            EXPECT_EQ(table[i].initial, rows[i].initial);
            EXPECT_EQ(table[i].minimum, rows[i].minimum);
            EXPECT_EQ(table[i].maximum, rows[i].maximum);
        }
    };
    check(lumbraParameters, lumbraRows);
    check(doZudu3Parameters, doZudu3Rows);
    EXPECT_EQ(endToEndSpeaker.name, "speaker_id");
    // The three sums fix the offset: parameter 1001 must land on 1201 and 2003 on 2203, which
    // makes the offset 200 and leaves 100 as the processor id of the end-to-end speaker.
    EXPECT_EQ(endToEndSpeaker.processorId + nodeVariableOffset, 300);
    EXPECT_EQ(lumbraParameters[1].processorId + nodeVariableOffset, 1201);
    EXPECT_EQ(doZudu3Parameters[2].processorId + nodeVariableOffset, 2203);
    // The three look-alikes stay three names.
    EXPECT_NE(lumbra::adaptativePitch, lumbra::adaptivePitchStage);
    EXPECT_NE(lumbra::adaptativePitch, doZudu3::adaptativeF0);
}

// Pins texts that have to match character for character, because they name files or are keys in a
// configuration. Renaming a constant is harmless here, while changing its text fails.
TEST(AiNames, FilesAndConfigurationKeys) {
    EXPECT_EQ(files::speakerParameters, "ksai_sps.dat");
    // The extension is kept without its dot, so code that joins it to a file name has to supply
    // one.
    EXPECT_EQ(files::encryptedExtension, "dat");
    // The prefix ends in an underscore and the number follows with its sign, so a negative id
    // gives an underscore and then a minus. The conversion to std::string is there because
    // to_string's result is appended to it.
    EXPECT_EQ(std::string(files::speakerPrefix) + std::to_string(-5), "speaker_-5");
    // Keys and texts are paired by position, so a new key needs its text at the same place in the
    // second list.
    const std::string_view keys[] = {
        endToEnd::version,      endToEnd::model,   endToEnd::numMels,      endToEnd::numFreq,   endToEnd::nFft,
        endToEnd::hopSize,      endToEnd::winSize, endToEnd::samplingRate, endToEnd::fmin,      endToEnd::fmax,
        endToEnd::maxSpeakerId, endToEnd::inputs,  endToEnd::inputMel,     endToEnd::speakerId, endToEnd::outputs,
        endToEnd::spec,         endToEnd::phase,   endToEnd::index,        endToEnd::type,      endToEnd::tensorName,
        endToEnd::shape,        endToEnd::source,  endToEnd::defaultValue, endToEnd::target};
    // Most texts are the snake_case form of the constant's name. "default" belongs to
    // defaultValue, since default is a C++ keyword and cannot name a constant.
    const std::string_view texts[] = {
        "version", "model", "num_mels",       "num_freq",    "n_fft",     "hop_size",   "win_size", "sampling_rate",
        "fmin",    "fmax",  "max_speaker_id", "inputs",      "input_mel", "speaker_id", "outputs",  "spec",
        "phase",   "index", "type",           "tensor_name", "shape",     "source",     "default",  "target"};
    // The bound comes from keys alone, so texts must have an entry for each of them.
    for (std::size_t i = 0; i < std::size(keys); ++i)
        EXPECT_EQ(keys[i], texts[i]);
    // The version is compared as text, so "1.0" would not count as equal.
    EXPECT_EQ(endToEnd::expectedVersion, "1.0.0");
}

// Same scheme as the test before: two parallel lists for each group, matched by index.
TEST(AiNames, SpeakerStatisticsAndSpeechEnhancementKeys) {
    // speakerPrefix here must be "speaker_", the same text that files::speakerPrefix needs to
    // produce "speaker_-5", although the two are separate constants.
    const std::string_view statistics[] = {speakerStatistics::speakerPrefix, speakerStatistics::meanF0,
                                           speakerStatistics::stdF0,         speakerStatistics::minF0,
                                           speakerStatistics::maxF0,         speakerStatistics::meanLoudness,
                                           speakerStatistics::stdLoudness};
    const std::string_view statisticsTexts[] = {"speaker_", "mean_f0",       "std_f0",      "min_f0",
                                                "max_f0",   "mean_loudness", "std_loudness"};
    for (std::size_t i = 0; i < std::size(statistics); ++i)
        EXPECT_EQ(statistics[i], statisticsTexts[i]);
    // The last entry is a value and not a key: the version text expected under "version". Several
    // texts, such as "hop_size" and "model", also occur among the end-to-end keys, so a change in
    // one namespace does not carry over to the other.
    const std::string_view enhancement[] = {speechEnhancement::submodel1,
                                            speechEnhancement::submodel2,
                                            speechEnhancement::inputFftMagTensorIndex,
                                            speechEnhancement::inputEmbeddingTensorIndex,
                                            speechEnhancement::outputAudioTensorIndex,
                                            speechEnhancement::stateTensors,
                                            speechEnhancement::version,
                                            speechEnhancement::model,
                                            speechEnhancement::frameSize,
                                            speechEnhancement::hopSize,
                                            speechEnhancement::expectedVersion};
    // The digit is set off by an underscore in "submodel_1" and "submodel_2", unlike in the names
    // of the constants.
    const std::string_view enhancementTexts[] = {"submodel_1",
                                                 "submodel_2",
                                                 "input_fft_mag_tensor_index",
                                                 "input_embedding_tensor_index",
                                                 "output_audio_tensor_index",
                                                 "state_tensors",
                                                 "version",
                                                 "model",
                                                 "frame_size",
                                                 "hop_size",
                                                 "1.0.0"};
    for (std::size_t i = 0; i < std::size(enhancement); ++i)
        EXPECT_EQ(enhancement[i], enhancementTexts[i]);
}
