#include "LoaderTestNodes.hpp"
#include "kestrane/graph/FAudioNodeWithChildren.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"
#include "kestrane/voices/AudioEffectLoader.hpp"

#include <gtest/gtest.h>

namespace effect_loader_test {

using kestrane::core::AudioEffectLoader;
using kestrane::core::AudioGraph;
using kestrane::core::EngineEnvironment;
using kestrane::core::makeNodeConstructorContext;
using kestrane::core::nodes::AttributeValueVariant;
using kestrane::core::nodes::FAudioNode;
using kestrane::core::nodes::FAudioNodeWithChildren;
using kestrane::core::nodes::FAudioNodeWithChildrenSetABC;
using kestrane::core::parameters::FAudioParam;
using nlohmann::json;

class EffectLoader : public testing::Test {
protected:
    std::unique_ptr<FAudioNode> build(const json& description) {
        return loader->createAudioNode(&graph, description, makeNodeConstructorContext(environment, &graph),
                                       environment.contentFolder);
    }

    FAudioParam* addParameter(const json& description) {
        auto parameter = loader->createParameter(&graph, description, makeNodeConstructorContext(environment, &graph),
                                                 environment.contentFolder);
        FAudioParam* raw = parameter.get();
        if (parameter) {
            graph.addParameter(std::move(parameter));
        }
        return raw;
    }

    static ProbeNode& probe(const std::shared_ptr<FAudioNode>& node) { return dynamic_cast<ProbeNode&>(*node); }

    EngineLogCapture log;
    EngineEnvironment environment{48000.0f, 256, nullptr, "/content"};
    std::unique_ptr<AudioEffectLoader> loader = makeProbeLoader();
    AudioGraph graph;
};

TEST_F(EffectLoader, BuildsATubeOfNodesSkippingUnknownTypes) {
    FAudioParam* level =
        addParameter(json::parse(R"({"type": "FAudioParameter", "attributes": {"ID": "level", "input": 0.25}})"));
    ASSERT_NE(level, nullptr);
    const auto root = build(json::parse(R"({"type": "FAudioNodeTube", "attributes": {"ID": "chain"}, "items": [
        {"type": "ProbeNode", "attributes": {"ID": "plain", "gain": 0.5}},
        {"type": "NoSuchNode", "attributes": {"ID": "lost"}, "items": [{"type": "ProbeNode"}]},
        null,
        {"type": "ProbeNode", "attributes": {"ID": "referenced", "gain": "@level"}},
        {"type": "ProbeNode", "attributes": {"ID": "dangling", "gain": "@missing"}},
        {"type": "ProbeNode", "attributes": {"ID": "named", "gain": "created"}}
    ]})"));
    auto* tube = dynamic_cast<FAudioNodeWithChildren*>(root.get());
    ASSERT_NE(tube, nullptr);
    EXPECT_EQ(tube->getName(), "chain");
    const auto& children = tube->getChildren();
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(children[0]->getName(), "plain");
    EXPECT_FLOAT_EQ(probe(children[0]).gain, 0.5f);
    EXPECT_TRUE(log.contains("XML: Node not recognized [NoSuchNode]"));

    EXPECT_EQ(children[1]->getName(), "referenced");
    ASSERT_EQ(level->getTargets().size(), 1u);
    EXPECT_EQ(level->getTargets()[0].node, children[1].get());
    EXPECT_EQ(level->getTargets()[0].id, ProbeNode::gainId);
    EXPECT_EQ(children[1]->getLinkedParameters(), std::vector<FAudioNode*>{level});

    EXPECT_FLOAT_EQ(probe(children[2]).gain, 1.0f);  // a reference to nothing changes nothing
    EXPECT_EQ(graph.findParameter("missing"), nullptr);
    EXPECT_TRUE(log.contains("XML: Referenced parameter not found [missing]"));

    FAudioParam* created = graph.findParameter("created");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->getTypeName(), "FAudioParameter");
    EXPECT_EQ(created->getTargets().at(0).node, children[3].get());
    EXPECT_EQ(graph.getParameters().size(), 2u);
}

TEST_F(EffectLoader, AppliesAttributesInByteOrderOfTheirNames) {
    const auto node =
        build(json::parse(R"({"type": "ProbeNode", "attributes": {"gain": 0.75, "ID": "first", "enabled": 0}})"));
    const auto& events = dynamic_cast<ProbeNode&>(*node).events;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "gain=0.750000 name=first");  // "ID" < "enabled" < "gain"
    EXPECT_FALSE(node->isEnabled());
}

TEST_F(EffectLoader, ListAttributesLinkTheirNamedItems) {
    addParameter(json::parse(R"({"type": "FAudioParameter", "attributes": {"ID": "mid", "input": 0.25}})"));
    struct Case {
        const char* list;
        const char* expected;
        int linkedIndex;
    };
    for (const Case& c : {Case{"1.5,mid,3", "1.5,0.250000,3", 1}, Case{",2,mid", "2,0.250000", 2},
                          Case{"1,,2,", "1,,2", -1}, Case{" 4 Hz, -1e2", " 4 Hz, -1e2", -1}}) {
        const auto node = build(json{{"type", "ProbeNode"}, {"attributes", {{"list", c.list}}}});
        const auto& probeNode = dynamic_cast<ProbeNode&>(*node);
        EXPECT_EQ(probeNode.list, c.expected) << c.list;
        FAudioParam* mid = graph.findParameter("mid");
        const auto& targets = mid->getElementTargets();
        const bool linked = !targets.empty() && targets.back().node == node.get();
        EXPECT_EQ(linked, c.linkedIndex >= 0) << c.list;
        if (linked) {
            EXPECT_EQ(targets.back().elementIndex, c.linkedIndex);
            EXPECT_EQ(node->getLinkedElementParameters(), std::vector<FAudioNode*>{mid});
        }
    }
}

TEST_F(EffectLoader, AListOnASettingThatTakesNoneIsLogged) {
    struct Case {
        const char* attribute;
        bool logged;
    };
    for (const Case& c : {Case{"list", false}, Case{"gain", true}}) {
        const auto node = build(json{{"type", "ProbeNode"}, {"attributes", {{c.attribute, "1,2"}}}});
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(
            log.contains("XML: Attribute [" + std::string(c.attribute) + "] of node type [ProbeNode] takes no list"),
            c.logged)
            << c.attribute;
    }
}

TEST_F(EffectLoader, UnknownAttributesAreLoggedAndTheOthersApply) {
    const auto node =
        build(json::parse(R"({"type": "ProbeNode", "attributes": {"bogus": 1, "gain": 0.3, "odd": [1], "zz": null}})"));
    EXPECT_FLOAT_EQ(dynamic_cast<ProbeNode&>(*node).gain, 0.3f);
    EXPECT_TRUE(log.anyContains("[bogus]"));
    EXPECT_TRUE(log.anyContains("ProbeNode"));
    EXPECT_TRUE(log.anyContains("[odd]"));
    EXPECT_TRUE(log.anyContains("[zz]"));
}

TEST_F(EffectLoader, ChildrenOfALeafAreIgnored) {
    const auto node = build(json::parse(R"({"type": "ProbeNode", "items": [{"type": "ProbeNode"}]})"));
    EXPECT_FALSE(node->hasChildren());
    EXPECT_EQ(graph.getParameters().size(), 0u);
}

TEST_F(EffectLoader, DesignatedChildrenTakeTheirPlacesInOrder) {
    const auto pair =
        build(json::parse(R"({"type": "FAudioNodeMix", "items": [{"type": "ProbeNode", "attributes": {"ID": "a"}}]})"));
    auto& mix = dynamic_cast<kestrane::core::nodes::FAudioNodeWithChildrenSetAB&>(*pair);
    ASSERT_NE(mix.getChildA(), nullptr);
    EXPECT_EQ(mix.getChildA()->getName(), "a");
    EXPECT_EQ(mix.getChildB(), nullptr);

    const char* three = R"({"type": "%s", "items": [{"type": "ProbeNode", "attributes": {"ID": "a"}},
        {"type": "Unknown"}, {"type": "ProbeNode", "attributes": {"ID": "c"}}, {"type": "ProbeNode"}]})";
    for (const std::string type : {"FAudioNodeMix", "VAudioNodeVocoderFFT"}) {
        std::string text(three);
        text.replace(text.find("%s"), 2, type);
        const auto node = build(json::parse(text));
        auto& container = dynamic_cast<kestrane::core::nodes::FAudioNodeWithChildrenSetAB&>(*node);
        EXPECT_EQ(container.getChildA()->getName(), "a");
        EXPECT_EQ(container.getChildB(), nullptr);
        const bool triple = type == "VAudioNodeVocoderFFT";
        EXPECT_EQ(container.getChildCount(), triple ? 2u : 1u) << type;
        const auto* asTriple = dynamic_cast<const FAudioNodeWithChildrenSetABC*>(node.get());
        EXPECT_EQ(asTriple && asTriple->getChildC(), triple) << type;
    }
}

TEST_F(EffectLoader, FirstTalkingNodeIsTheGraphs) {
    const auto first = build(json::parse(R"({"type": "FAudioNodeTalking"})"));
    const auto second = build(json::parse(R"({"type": "FAudioNodeTalking"})"));
    EXPECT_EQ(graph.getTalkingNode(), first.get());
}

TEST_F(EffectLoader, MalformedDescriptionsThrowTheJsonLibrarysErrors) {
    const auto message = [&](const char* text) -> std::string {
        try {
            build(json::parse(text));
        } catch (const json::type_error& error) {
            return error.what();
        }
        return "no error";
    };
    EXPECT_NE(message("[1, 2]").find("cannot use operator[] with a string argument with array"), std::string::npos);
    EXPECT_NE(message(R"({"attributes": {}})").find("type must be string, but is null"), std::string::npos);
    EXPECT_NE(message(R"({"type": 3})").find("type must be string, but is number"), std::string::npos);
    EXPECT_NE(message(R"({"type": "FAudioNodeTube", "items": [true]})").find("with boolean"), std::string::npos);
    EXPECT_EQ(build(json()), nullptr);
    EXPECT_EQ(loader->createAudioNode(nullptr, json::parse(R"({"type": "ProbeNode"})"), {}, {}), nullptr);
}

TEST_F(EffectLoader, ParametersOfUnknownTypeAreSkipped) {
    EXPECT_EQ(addParameter(json::parse(R"({"type": "NoSuchParameter", "attributes": {"ID": "x"}})")), nullptr);
    EXPECT_TRUE(log.anyContains("NoSuchParameter"));
    EXPECT_EQ(addParameter(json::parse("[1]")), nullptr);
    EXPECT_NE(addParameter(json::parse(R"({"type": "FAudioParameter", "attributes": {"ID": "y"}})")), nullptr);
}

TEST_F(EffectLoader, ParameterTextNamingALaterParameterCreatesAPlainOne) {
    FAudioParam* driven = addParameter(
        json::parse(R"({"type": "FAudioParameterSet", "attributes": {"ID": "a", "input": "b", "min": "@c"}})"));
    ASSERT_NE(driven, nullptr);
    FAudioParam* plain = graph.findParameter("b");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getTypeName(), "FAudioParameter");
    EXPECT_EQ(plain->getTargets().at(0).node, driven);
    FAudioParam* later = addParameter(json::parse(R"({"type": "FAudioParameterSet", "attributes": {"ID": "b"}})"));
    EXPECT_EQ(graph.findParameter("b"), plain);
    EXPECT_NE(later, plain);
    EXPECT_EQ(graph.findParameter("c"), nullptr);  // references create nothing
}

TEST_F(EffectLoader, ExposedParametersAreListed) {
    FAudioParam* exposed =
        addParameter(json::parse(R"({"type": "FAudioParameter", "attributes": {"ID": "e", "exposed": 1}})"));
    addParameter(json::parse(R"({"type": "FAudioParameter", "attributes": {"ID": "h"}})"));
    EXPECT_EQ(graph.getExposedParameters(), std::vector<FAudioParam*>{exposed});
    EXPECT_TRUE(graph.isExposedParameter("e"));
}

TEST_F(EffectLoader, SeedsRandomNodesOnlyWhenSeedingIsOn) {
    const json description = json::parse(R"({"type": "RandomProbe"})");
    EXPECT_EQ(dynamic_cast<RandomProbe<true>&>(*build(description)).seed, -1.0f);
    loader->setSeeding(true, 1234);
    EXPECT_EQ(dynamic_cast<RandomProbe<true>&>(*build(description)).seed, 1234.0f);
    EXPECT_NE(build(json::parse(R"({"type": "RandomProbeWithoutSeed"})")), nullptr);
    EXPECT_TRUE(
        log.contains("AudioEffectLoader::createAudioNode => RandomProbeWithoutSeed node has been marked as a random "
                     "node, but doesn't have any 'seed' value"));
}

TEST(AttributeValueVariant, FloatOnlyFromNumbers) {
    EXPECT_FLOAT_EQ(AttributeValueVariant(2.5f).getFloat(), 2.5f);
    for (const AttributeValueVariant& value : {AttributeValueVariant(), AttributeValueVariant(std::string("2.5"))}) {
        try {
            value.getFloat();
            FAIL() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "ERROR! AttributeValueVariant getValue: is not of the expected type (float)");
        }
    }
    EXPECT_EQ(AttributeValueVariant().getTag(), AttributeValueVariant::Unset);
}

}  // namespace effect_loader_test
