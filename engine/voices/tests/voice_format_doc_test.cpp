#include "kestrane/testing/EngineLogCapture.hpp"
#include "kestrane/graph/FAudioNodeWithChildren.hpp"
#include "kestrane/voices/VoiceDocument.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using kestrane::core::AudioEffectLoader;
using kestrane::core::AudioGraph;
using kestrane::core::EngineEnvironment;
using kestrane::core::VoicePackageList;

// The first fenced block of that language in the voice format reference.
std::string exampleFromReference(const std::string& language) {
    std::ifstream file(std::filesystem::path(KESTRANE_TEST_DIR) / "../../../docs/voice-format.md");
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    const std::string fence = "```" + language + "\n";
    const std::size_t start = all.find(fence);
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t body = start + fence.size();
    return all.substr(body, all.find("```", body) - body);
}

class VoiceFormatReference : public testing::TestWithParam<const char*> {};

TEST_P(VoiceFormatReference, ExampleLoadsWithEveryNameKnown) {
    const std::string example = exampleFromReference(GetParam());
    ASSERT_FALSE(example.empty()) << GetParam();

    EngineLogCapture log;
    AudioEffectLoader loader;
    VoicePackageList packages;
    AudioGraph graph;
    const EngineEnvironment environment{48000.0f, 256, nullptr, "/content"};
    parseVoiceXml(makeVoiceLoadContext(packages, loader, environment), graph, "voice-format.md", example, false, "");

    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("not recognized"), std::string::npos) << line;
    }
    auto* root = dynamic_cast<kestrane::core::nodes::FAudioNodeWithChildren*>(graph.getRoot());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTypeName(), "FAudioNodeTube");
    EXPECT_EQ(root->getName(), "main");
    EXPECT_TRUE(root->isEnabled());  // driven by Switch = 1
    ASSERT_EQ(root->getChildCount(), 1u);
    EXPECT_EQ(root->getChildren()[0]->getTypeName(), "FAudioNodeTubeFFT");
    EXPECT_EQ(root->getChildren()[0]->getName(), "spectral");
    EXPECT_TRUE(graph.isExposedParameter("Switch"));
    ASSERT_NE(graph.findParameter("Switch"), nullptr);
    EXPECT_EQ(graph.findParameter("Switch")->getTargets().size(), 1u);

    const bool xml = std::string(GetParam()) == "xml";
    ASSERT_EQ(packages.entries.size(), xml ? 1u : 0u);
    if (xml) {
        EXPECT_EQ(packages.entries[0].fileName, "robot-high.xml");
        EXPECT_EQ(packages.upCount, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, VoiceFormatReference, testing::Values("json", "xml"));

}  // namespace
