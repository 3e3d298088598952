#include "kestrane/ai/VAudioNodeNoiseSuppressionDTLN.hpp"
#include "kestrane/parameters/VAudioParameterString.hpp"
#include "kestrane/testing/AiFixtures.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"
#include "kestrane/voices/AiNodeFactory.hpp"
#include "kestrane/voices/AudioEffectLoader.hpp"

#include <gtest/gtest.h>

namespace ai_node_factory_test {

using kestrane::ai::testing::fixture;
using kestrane::core::nodes::AiNodeFactory;
using kestrane::core::nodes::AiNodeType;
using kestrane::core::nodes::AttributeEntry;
using kestrane::core::nodes::AttributeValueVariant;
using kestrane::core::parameters::FAudioParam;

class AiNodeFactoryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kestrane::ai::testing::useTestModelKeys(); }

    std::string descriptorFailure(const std::vector<AttributeEntry>& attributes) {
        try {
            return AiNodeFactory::parseModelDescriptor(AiNodeType::Dtln, parameters, attributes);
        } catch (const std::exception& failure) {
            return std::string("failed: ") + failure.what();
        }
    }

    AiNodeFactory factory;
    std::vector<std::unique_ptr<FAudioParam>> parameters;
};

AttributeEntry descriptorAttribute(int kind, AttributeValueVariant value) {
    return {kind, "model_descriptor", std::move(value)};
}

TEST_F(AiNodeFactoryTest, KnowsItsTypesWhateverFollowsTheSuffixDelimiter) {
    struct Case {
        const char* name;
        bool registered;
    };
    const Case cases[] = {
        {"VAudioNodeNoiseSuppressionDTLN", true},
        {"VAudioNodeNoiseSuppressionDTLN--second", true},
        {"VAudioNodeNoiseSuppressionDTLN--a--b", true},
        {"VAudioNodeAiDdspHarmonicMonolithic", true},
        {"VAudioNodeAiDdspHarmonicConsumerProducer--voice", true},
        {"--VAudioNodeNoiseSuppressionDTLN", false},
        {"FAudioNodeTube", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(factory.isRegistered(c.name), c.registered) << c.name;
    }
    EXPECT_EQ(factory.getNodeType("VAudioNodeNoiseSuppressionDTLN--x").key, "VAudioNodeNoiseSuppressionDTLN");
    EXPECT_EQ(factory.getNodeType("VAudioNodeNoiseSuppressionDTLN").type, AiNodeType::Dtln);
    EXPECT_EQ(factory.getNodeType("VAudioNodeAiDdspHarmonicMonolithic").type, AiNodeType::DdspHarmonic);
    try {
        factory.getNodeType("--suffix");
        ADD_FAILURE();
    } catch (const kestrane::exceptions::ObjectCreationException& failure) {
        EXPECT_STREQ(failure.what(), "AiNodeFactory::getNodeType => node name () is not registered in the factory");
    }
}

// Each family has its configuration subfolder and its default descriptor; asked for, a worker-thread name is
// taken as the inline form's, the suffix aside.
TEST_F(AiNodeFactoryTest, EachFamilyHasItsSubfolderAndItsDefaultDescriptor) {
    struct Case {
        const char* name;
        AiNodeType type;
        const char* subfolder;
        const char* descriptor;
    };
    const Case cases[] = {
        {"VAudioNodeAiDdspHarmonicMonolithic", AiNodeType::DdspHarmonic, "ddsp_files", "ksai_cfg"},
        {"VAudioNodeAiLumbraConsumerProducer", AiNodeType::Lumbra, "lumbra_files", "lumbra_cfg"},
        {"VAudioNodeNoiseSuppressionDTLN", AiNodeType::Dtln, "dtln_files", "dtln_cfg"},
        {"VAudioNodeAiEndToEndMonolithic", AiNodeType::EndToEnd, "endtoend_files", "e2e_cfg"},
        {"VAudioNodeAiDoZudu3ConsumerProducer--x", AiNodeType::DoZudu3, "dozudu3_files", "dozudu3_cfg"},
    };
    for (const Case& c : cases) {
        const AiNodeFactory::NodeType found = factory.getNodeType(c.name);
        EXPECT_EQ(found.type, c.type) << c.name;
        EXPECT_EQ(found.configSubfolder, c.subfolder) << c.name;
        EXPECT_EQ(AiNodeFactory::getConfigSubfolder(c.type), c.subfolder) << c.name;
        EXPECT_EQ(AiNodeFactory::getDefaultModelDescriptor(c.type), c.descriptor) << c.name;
    }
    EXPECT_EQ(factory.getNodeType("VAudioNodeAiLumbraConsumerProducer--x").key, "VAudioNodeAiLumbraConsumerProducer");
    EXPECT_EQ(factory.getNodeType("VAudioNodeAiLumbraConsumerProducer--x", true).key, "VAudioNodeAiLumbraMonolithic");
    EXPECT_EQ(factory.getNodeType("VAudioNodeNoiseSuppressionDTLN", true).key, "VAudioNodeNoiseSuppressionDTLN");

    const auto invalid = static_cast<AiNodeType>(5);
    try {
        AiNodeFactory::getConfigSubfolder(invalid);
        ADD_FAILURE();
    } catch (const kestrane::exceptions::ObjectCreationException& failure) {
        EXPECT_STREQ(failure.what(), "AiNodeFactory::getConfigSubfolder => invalid type received (5)");
    }
    try {
        AiNodeFactory::getDefaultModelDescriptor(invalid);
        ADD_FAILURE();
    } catch (const kestrane::exceptions::ObjectCreationException& failure) {
        EXPECT_STREQ(failure.what(), "AiNodeFactory::getDefaultModelDescriptor => invalid type received (5)");
    }
}

TEST_F(AiNodeFactoryTest, TheDescriptorComesFromTheAttributeOrTheFamilysDefault) {
    kestrane::core::nodes::NodeConstructorContext context;
    auto named = std::make_unique<kestrane::core::parameters::VAudioParameterString>(context);
    named->setName("voiceModel");
    named->setParameterString(1, "from_parameter");
    parameters.push_back(std::move(named));
    auto plain = std::make_unique<FAudioParam>(context, kestrane::core::parameters::BaseSettings::all, false);
    plain->setName("plain");
    parameters.push_back(std::move(plain));

    EXPECT_EQ(AiNodeFactory::getDefaultModelDescriptor(AiNodeType::DdspHarmonic), "ksai_cfg");
    struct Case {
        std::vector<AttributeEntry> attributes;
        std::string descriptor;
    };
    const Case cases[] = {
        {{}, "dtln_cfg"},
        {{{0, "other", AttributeValueVariant(std::string("x"))}}, "dtln_cfg"},
        {{descriptorAttribute(0, AttributeValueVariant(std::string("mine")))}, "mine"},
        {{descriptorAttribute(0, AttributeValueVariant(std::string("")))}, ""},
        {{descriptorAttribute(1, AttributeValueVariant(std::string("voiceModel")))}, "from_parameter"},
        {{descriptorAttribute(0, AttributeValueVariant(2.0f))},
         "failed: AiNodeFactory::parseModelDescriptor => 'model_descriptor' attribute found in AI node, but it is not "
         "a string (type 1)"},
        {{descriptorAttribute(1, AttributeValueVariant(std::string("plain")))},
         "failed: 'model_descriptor' attribute found in AI node is a parameter reference, but the referenced parameter "
         "doesn't "
         "exist or is not a VAudioParameterString"},
        {{descriptorAttribute(1, AttributeValueVariant(std::string("nobody")))},
         "failed: 'model_descriptor' attribute found in AI node is a parameter reference, but the referenced parameter "
         "doesn't "
         "exist or is not a VAudioParameterString"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(descriptorFailure(c.attributes), c.descriptor);
    }
}

TEST_F(AiNodeFactoryTest, BuildsTheNodeWithTheTruncatedRateAndTheDescriptor) {
    const std::vector<AttributeEntry> attributes{
        descriptorAttribute(0, AttributeValueVariant(std::string("dtln_identity")))};
    const auto node =
        factory.createNode("VAudioNodeNoiseSuppressionDTLN--suffix", 48000.9f, fixture("dtln"), parameters, attributes);
    EXPECT_EQ(node->getTypeName(), "VAudioNodeNoiseSuppressionDTLN");
    EXPECT_EQ(node->getSampleRate(), 48000.0f);
    auto& dtln = dynamic_cast<kestrane::core::nodes::VAudioNodeNoiseSuppressionDTLN&>(*node);
    ASSERT_NE(dtln.processor(), nullptr);
    EXPECT_EQ(dtln.processor()->getContext().engineSampleRate(), 48000);
}

TEST_F(AiNodeFactoryTest, TheEffectLoaderBuildsAiNodesAndReportsTheirFailures) {
    EngineLogCapture log;
    kestrane::core::AudioEffectLoader loader;
    kestrane::core::AudioGraph graph;
    kestrane::core::nodes::NodeConstructorContext context;
    context.sampleRate = 48000.0f;
    context.graph = &graph;
    const auto node = loader.createAudioNode(&graph, nlohmann::json::parse(R"({"type": "VAudioNodeNoiseSuppressionDTLN",
        "attributes": {"ID": "denoise", "model_descriptor": "dtln_identity"}})"),
                                             context, fixture("dtln"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getName(), "denoise");

    EXPECT_ANY_THROW(loader.createAudioNode(&graph, nlohmann::json::parse(R"({"type": "VAudioNodeNoiseSuppressionDTLN",
        "attributes": {"model_descriptor": "missing"}})"),
                                            context, fixture("dtln")));
    EXPECT_TRUE(
        log.contains("AiNodeFactory => Exception while trying to create AI node VAudioNodeNoiseSuppressionDTLN: "
                     "class kestrane::error::KsFileError: Onnx config file at " +
                     (fixture("dtln") / "missing.dat").string() + " doesn't exist or can't be opened\n"));
}

}  // namespace ai_node_factory_test
