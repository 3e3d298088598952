/*
 * Checks for which voice descriptions mayNameContentFiles reports that content files may be
 * needed. The table mixes shipped voices, small JSON graphs and text that is no JSON voice at all.
 */
#include "kestrane/audioagent/service/VoiceContentFiles.hpp"

#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/CheckoutPaths.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace kestrane::audioagent {
namespace {

// Reads the bytes unchanged. A file that can't be opened gives an empty string, not an error.
std::string voiceText(const std::string& name) {
    std::ifstream file(sourceTree() / "voices" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(VoiceContentFiles, OnlyAJsonVoiceThatNamesNoFileNeedsNoAssetsFolder) {
    // Input that can't be understood as a voice counts as needing the folder: XML, plain text, and
    // arrays nested 100 deep, although those are valid JSON.
    const std::vector<std::pair<std::string, bool>> cases{
        {voiceText("higher.json"), false},
        {voiceText("giant.json"), false},
        {voiceText("robot.json"), false},
        {ai::testing::dtlnIdentityVoice, true},
        {R"({"voice": {"graph": {"items": [{"type": "FAudioNodeWav", "attributes": {"file": "rain.ogg"}}]}}})", true},
        {R"({"voice": {"graph": {"items": [{"type": "VAudioNodeConvolverb", "attributes": {"ir": "halls/big"}}]}}})",
         true},
        {R"({"voice": {"graph": {"items": [{"type": "VAudioNodeXMLLoader", "attributes": {"name": "inner"}}]}}})",
         true},
        {R"({"voice": {"graph": {"items": [{"type": "FAudioNodeTube", "attributes": {"gain": "0.5"}}]}}})", false},
        {"<voice><graph/></voice>", true},
        {"not a voice", true},
        {std::string(100, '[') + std::string(100, ']'), true},
    };
    // A failure prints at most 120 characters, enough to recognise the voice without flooding the
    // output.
    for (const auto& [description, needsFolder] : cases)
        EXPECT_EQ(mayNameContentFiles(description), needsFolder) << description.substr(0, 120);
}

}  // namespace
}  // namespace kestrane::audioagent
