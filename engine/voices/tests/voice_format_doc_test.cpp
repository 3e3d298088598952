#include "kestrane/testing/EngineLogCapture.hpp"
#include "kestrane/testing/CheckoutPaths.hpp"
#include "kestrane/graph/FAudioNodeWithChildren.hpp"
#include "kestrane/voices/ParameterFactory.hpp"
#include "kestrane/voices/VoiceDocument.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

namespace {

using kestrane::core::AudioEffectLoader;
using kestrane::core::AudioGraph;
using kestrane::core::EngineEnvironment;
using kestrane::core::VoicePackageList;

std::string reference() {
    std::ifstream file(sourceTree() / "docs/voice-format.md");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The first fenced block of that language in the voice format reference.
std::string exampleFromReference(const std::string& language) {
    const std::string all = reference();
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

// The rows of the reference's table of attributes by parameter type: the first name in backticks is
// the type, the others are its attributes.
std::map<std::string, std::set<std::string>> documentedParameterAttributes() {
    const std::string all = reference();
    const std::string heading = "### Attributes by parameter type\n";
    std::size_t position = all.find(heading);
    if (position == std::string::npos) {
        return {};
    }
    const std::size_t end = all.find("\n#", position + heading.size());
    std::map<std::string, std::set<std::string>> rows;
    std::istringstream lines(all.substr(position, end - position));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> names;
        for (std::size_t open = line.find('`'); open != std::string::npos; open = line.find('`', open)) {
            const std::size_t close = line.find('`', open + 1);
            if (close == std::string::npos) {
                break;
            }
            names.push_back(line.substr(open + 1, close - open - 1));
            open = close + 1;
        }
        if (line.starts_with("| `") && !names.empty()) {
            rows[names.front()].insert(names.begin() + 1, names.end());
        }
    }
    return rows;
}

TEST(VoiceFormatReference, ListsEveryAttributeOfEveryParameterType) {
    const auto documented = documentedParameterAttributes();
    ASSERT_FALSE(documented.empty());
    std::set<std::string> everyName;
    for (const auto& [type, attributes] : documented) {
        everyName.insert(attributes.begin(), attributes.end());
    }
    const kestrane::core::parameters::ParameterFactory factory;
    for (const std::string& type : factory.getRegisteredKeys()) {
        const auto row = documented.find(type);
        ASSERT_NE(row, documented.end()) << type << " has no row";
        kestrane::core::nodes::NodeConstructorContext context;
        const auto parameter = factory.create(type, context);
        for (const std::string& name : everyName) {
            EXPECT_EQ(parameter->getParameterId(name) != -1, row->second.contains(name)) << type << " " << name;
        }
    }
}

}  // namespace
