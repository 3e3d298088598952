#include "kestrane/graph/FAudioNodeWithChildren.hpp"
#include "kestrane/testing/CheckoutPaths.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"
#include "kestrane/voices/AiNodeFactory.hpp"
#include "kestrane/voices/NodeFactory.hpp"
#include "kestrane/voices/ParameterFactory.hpp"
#include "kestrane/voices/VoiceDocument.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace voice_format_doc_test {

using kestrane::core::AudioEffectLoader;
using kestrane::core::AudioGraph;
using kestrane::core::EngineEnvironment;
using kestrane::core::VoicePackageList;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

const std::filesystem::path entryPage = "docs/voice-format.md";
const std::filesystem::path familyPageFolder = "docs/voice-format";

// The pages of docs/voice-format/ (a page per node family, and the parameter types' page), named relative to
// docs/ as the entry page links them, in name order.
std::vector<std::filesystem::path> familyPages() {
    std::vector<std::filesystem::path> pages;
    for (const auto& entry : std::filesystem::directory_iterator(sourceTree() / familyPageFolder)) {
        if (entry.path().extension() == ".md") {
            pages.push_back(familyPageFolder.filename() / entry.path().filename());
        }
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

std::string readPage(const std::filesystem::path& page) { return readFile(sourceTree() / "docs" / page); }

// The voice format reference: the entry page first, then every family page.
std::string reference() {
    std::string all = readFile(sourceTree() / entryPage);
    for (const std::filesystem::path& page : familyPages()) {
        all += "\n" + readPage(page);
    }
    return all;
}

// Every text on the line between an opening and a closing marker, in order.
std::vector<std::string> textsBetween(const std::string& line, std::string_view opening, std::string_view closing) {
    std::vector<std::string> texts;
    for (std::size_t open = line.find(opening); open != std::string::npos; open = line.find(opening, open)) {
        const std::size_t start = open + opening.size();
        const std::size_t close = line.find(closing, start);
        if (close == std::string::npos) {
            break;
        }
        texts.push_back(line.substr(start, close - start));
        open = close + closing.size();
    }
    return texts;
}

std::vector<std::string> namesInBackticks(const std::string& line) { return textsBetween(line, "`", "`"); }

// The first fenced block of that language in the text.
std::string firstExample(const std::string& all, const std::string& language) {
    const std::string fence = "```" + language + "\n";
    const std::size_t start = all.find(fence);
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t body = start + fence.size();
    return all.substr(body, all.find("```", body) - body);
}

// A voice document loaded as the engine loads it, with what the loading logged.
struct LoadedVoice {
    LoadedVoice(const std::string& name, const std::string& document) {
        parseVoiceXml(makeVoiceLoadContext(packages, loader, environment), graph, name, document, false, "");
    }

    EngineLogCapture log;
    AudioEffectLoader loader;
    VoicePackageList packages;
    AudioGraph graph;
    const EngineEnvironment environment{48000.0f, 256, nullptr, "/content"};
};

class VoiceFormatReference : public testing::TestWithParam<const char*> {};

TEST_P(VoiceFormatReference, ExampleLoadsWithEveryNameKnown) {
    const std::string example = firstExample(reference(), GetParam());
    ASSERT_FALSE(example.empty()) << GetParam();

    LoadedVoice loaded("voice-format.md", example);
    const EngineLogCapture& log = loaded.log;
    const VoicePackageList& packages = loaded.packages;
    AudioGraph& graph = loaded.graph;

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
        const std::vector<std::string> names = namesInBackticks(line);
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

// Both ways: every setting a parameter type declares by name is answered by that name and is in its row of
// the attribute table, and every attribute in the row is one the type answers. Settings taken by id only
// are no attributes.
TEST(VoiceFormatReference, DocumentsEverySettingOfEveryParameterType) {
    const auto documented = documentedParameterAttributes();
    ASSERT_FALSE(documented.empty());
    const kestrane::core::parameters::ParameterFactory factory;
    for (const std::string& type : factory.getRegisteredKeys()) {
        const auto row = documented.find(type);
        if (row == documented.end()) {
            ADD_FAILURE() << type << " has no row";
            continue;
        }
        kestrane::core::nodes::NodeConstructorContext context;
        const auto parameter = factory.create(type, context);
        std::set<std::string> declared;
        for (const auto& bound : parameter->getDeclaredSettings()) {
            if (!bound.setting->named) {
                continue;
            }
            const std::string name(bound.setting->name);
            declared.insert(name);
            EXPECT_EQ(parameter->getParameterId(name), bound.setting->id) << type << " " << name;
            EXPECT_TRUE(row->second.contains(name)) << type << " does not document " << name;
        }
        EXPECT_FALSE(declared.empty()) << type << " declares no setting it answers";
        for (const std::string& name : row->second) {
            EXPECT_NE(parameter->getParameterId(name), -1)
                << type << " documents " << name << ", which it does not take";
        }
    }
}

// The node types a page describes: each heading that is one name in backticks ("### `FAudioNodeTube`") and
// each name in bold backticks ("**`FAudioNodeWav`**"), in page order, a name described twice listed twice.
std::vector<std::string> describedNodeTypes(const std::string& page) {
    std::vector<std::string> types;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t heading = line.find_first_not_of('#');
        if (heading > 0 && heading != std::string::npos && line.compare(heading, 2, " `") == 0 && line.ends_with('`')) {
            types.push_back(line.substr(heading + 2, line.size() - heading - 3));
        }
        const std::vector<std::string> bold = textsBetween(line, "**`", "`**");
        types.insert(types.end(), bold.begin(), bold.end());
    }
    return types;
}

std::set<std::string> registeredNodeTypes() {
    const kestrane::core::nodes::NodeFactory nodes;
    const kestrane::core::nodes::AiNodeFactory aiNodes;
    std::set<std::string> types(nodes.getRegisteredKeys().begin(), nodes.getRegisteredKeys().end());
    types.insert(aiNodes.getRegisteredKeys().begin(), aiNodes.getRegisteredKeys().end());
    return types;
}

TEST(VoiceFormatReference, EveryRegisteredNodeTypeIsDescribedOnExactlyOneFamilyPage) {
    std::map<std::string, std::vector<std::string>> pagesOf;
    for (const std::filesystem::path& page : familyPages()) {
        for (const std::string& type : describedNodeTypes(readPage(page))) {
            pagesOf[type].push_back(page.string());
        }
    }
    const std::set<std::string> registered = registeredNodeTypes();
    ASSERT_FALSE(registered.empty());
    for (const std::string& type : registered) {
        const auto& pages = pagesOf[type];
        std::string places;
        for (const std::string& page : pages) {
            places += " " + page;
        }
        EXPECT_EQ(pages.size(), 1u) << type << " is described on:" << places;
    }
    for (const auto& [type, pages] : pagesOf) {
        EXPECT_TRUE(registered.contains(type)) << type << " is described on " << pages.front() << " but not registered";
    }
    EXPECT_EQ(describedNodeTypes(readFile(sourceTree() / entryPage)), std::vector<std::string>{})
        << "node types are described on the family pages, not on the entry page";
}

// The entry page's table of node types names, for each family page, the node types that page describes, and
// the entry page links every family page.
TEST(VoiceFormatReference, EntryPageListsTheNodeTypesOfEveryFamilyPage) {
    const std::string entry = readFile(sourceTree() / entryPage);
    const std::string heading = "## Node types\n";
    const std::size_t start = entry.find(heading);
    ASSERT_NE(start, std::string::npos);
    std::map<std::string, std::set<std::string>> listed;
    std::istringstream lines(entry.substr(start, entry.find("\n## ", start + heading.size()) - start));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t link = line.find("](");
        if (!line.starts_with("| [") || link == std::string::npos) {
            continue;
        }
        const std::string page = line.substr(link + 2, line.find(')', link) - link - 2);
        const std::vector<std::string> names = namesInBackticks(line.substr(line.rfind('|', line.size() - 2)));
        listed[page].insert(names.begin(), names.end());
    }
    for (const std::filesystem::path& page : familyPages()) {
        EXPECT_NE(entry.find("](" + page.string() + ")"), std::string::npos)
            << page << " is not linked from the entry page";
        const std::vector<std::string> described = describedNodeTypes(readPage(page));
        if (!described.empty() || listed.contains(page.string())) {
            EXPECT_EQ(listed[page.string()], std::set<std::string>(described.begin(), described.end())) << page;
        }
    }
    for (const auto& [page, names] : listed) {
        EXPECT_TRUE(std::filesystem::is_regular_file(sourceTree() / "docs" / page)) << page;
    }
}

// The ordered chains of the structure page's example run in the order the document's parameter gives them
// from the first block on.
TEST(VoiceFormatReference, OrderedChainExampleRunsItsChainsByTheirOrder) {
    const std::string example = firstExample(readPage("voice-format/structure.md"), "json");
    ASSERT_NE(example.find("FAudioNodeOrderedTube"), std::string::npos);
    for (const auto& [echoFirst, expected] : {std::pair{0, std::vector<std::string>{"echo", "drive"}},
                                              std::pair{2, std::vector<std::string>{"drive", "echo"}}}) {
        const std::string voice = R"({"voice": {"parameters": {"items": [
            {"type": "FAudioParameter", "attributes": {"ID": "EchoFirst", "min": 0, "max": 2, "input": )" +
                                  std::to_string(echoFirst) + R"(}}]}, "graph": {"items": [)" + example + "]}}}";
        LoadedVoice loaded("structure.md", voice);
        AudioGraph& graph = loaded.graph;
        auto* root = dynamic_cast<kestrane::core::nodes::FAudioNodeWithChildren*>(graph.getRoot());
        ASSERT_NE(root, nullptr) << voice;

        std::vector<float> samples(256, 0.25f);
        kestrane::core::AudioBuffer block;
        block.channelCount = 1;
        block.frameCount = 256;
        block.channels[0] = samples.data();
        graph.applyParameterCommands();
        graph.tickParameters(block.frameCount);
        graph.commitParameters();
        graph.process(block);

        std::vector<std::string> order;
        for (const auto& child : root->getChildren()) {
            order.push_back(child->getName());
        }
        EXPECT_EQ(order, expected) << "EchoFirst " << echoFirst;
        EXPECT_TRUE(loaded.log.lines().empty()) << loaded.log.lines().front();
    }
}

// The attributes the reference documents for each node type. A type is named by a `### `Type`` heading
// or in bold (**`Type`**) in the paragraph before a table (a later paragraph that names types replaces
// them); the first cell of each table row holds the attributes, in backticks, of every type named there. A row whose
// first cell is a type names that type's attributes in its second cell, and so do the rows after it whose first cell is
// empty.
std::map<std::string, std::set<std::string>> documentedNodeAttributes(const std::set<std::string>& types) {
    std::map<std::string, std::set<std::string>> attributes;
    std::vector<std::string> current;
    std::string rowType;  // of the latest row that named a type; rows with an empty first cell continue it
    bool inTable = false;
    bool freshParagraph = true;
    std::istringstream lines(reference());
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> names = namesInBackticks(line.substr(0, line.find('|', 1)));
        if (line.starts_with("|")) {
            inTable = true;
            if (!names.empty() && types.contains(names.front())) {
                rowType = names.front();
            } else if (!line.starts_with("| |")) {
                rowType.clear();
            }
            if (!rowType.empty()) {
                const std::size_t second = line.find('|', 1);
                for (const std::string& name :
                     namesInBackticks(line.substr(second, line.find('|', second + 1) - second))) {
                    attributes[rowType].insert(name);
                }
                continue;
            }
            for (const std::string& type : current) {
                attributes[type].insert(names.begin(), names.end());
            }
            continue;
        }
        if (inTable) {
            current.clear();
            inTable = false;
        }
        const bool heading = line.starts_with("#");
        if (heading || line.empty()) {
            freshParagraph = true;
        }
        for (const std::string& name : namesInBackticks(line)) {
            const bool bold = line.find("**`" + name + "`**") != std::string::npos;
            if (types.contains(name) && (heading || bold)) {
                if (std::exchange(freshParagraph, false)) {
                    current.clear();
                }
                current.push_back(name);
                attributes[name];
            }
        }
    }
    return attributes;
}

// A node of every registered type, AI nodes built without a model.
std::map<std::string, std::unique_ptr<kestrane::core::nodes::FAudioNode>> nodeOfEveryType() {
    using kestrane::core::nodes::AttributeEntry;
    using kestrane::core::nodes::AttributeValueVariant;
    std::map<std::string, std::unique_ptr<kestrane::core::nodes::FAudioNode>> nodes;
    const kestrane::core::nodes::NodeFactory factory;
    for (const std::string& type : factory.getRegisteredKeys()) {
        kestrane::core::nodes::NodeConstructorContext context;
        nodes.emplace(type, factory.create(type, context));
    }
    const kestrane::core::nodes::AiNodeFactory aiFactory;
    const std::vector<AttributeEntry> withoutModel{
        {AttributeEntry::Value, std::string(kestrane::core::nodes::AiNodeFactory::modelDescriptorAttribute),
         AttributeValueVariant(std::string())}};
    for (const std::string& type : aiFactory.getRegisteredKeys()) {
        nodes.emplace(type, aiFactory.createNode(type, 48000.0f, "", {}, withoutModel));
    }
    return nodes;
}

// Both ways: every setting a node type declares is documented under that type, and every attribute
// documented for it is one the type declares (AI nodes and sub-voice loaders answer more names, those of
// their model's or sub-voice's parameters, which no page can list).
TEST(VoiceFormatReference, DocumentsEverySettingOfEveryNodeType) {
    const auto nodes = nodeOfEveryType();
    std::set<std::string> types;
    for (const auto& [type, node] : nodes) {
        types.insert(type);
    }
    const auto documented = documentedNodeAttributes(types);
    const kestrane::core::nodes::FAudioNode plainNode;
    std::set<std::string_view> everyNodes;
    for (const auto& bound : plainNode.getDeclaredSettings()) {
        everyNodes.insert(bound.setting->name);
    }
    for (const auto& [type, node] : nodes) {
        const auto section = documented.find(type);
        if (section == documented.end()) {
            ADD_FAILURE() << type << " is not documented";
            continue;
        }
        std::set<std::string_view> declared;
        for (const auto& bound : node->getDeclaredSettings()) {
            const std::string name(bound.setting->name);
            declared.insert(bound.setting->name);
            EXPECT_TRUE(everyNodes.contains(name) || section->second.contains(name))
                << type << " does not document " << name;
        }
        for (const std::string& name : section->second) {
            EXPECT_TRUE(declared.contains(name)) << type << " documents " << name << ", which it does not declare";
        }
    }
}

}  // namespace voice_format_doc_test
