/*
 * Loads short voice documents, in XML and in JSON, through parseVoiceXml and checks what comes
 * out: the node tree, the parameters, the related packages, the log lines and the exception type.
 * A fixture owns the graph, package list, loader and log capture, so a test starts with fresh ones
 * and reads the results from them after the load. Two table-driven tests run one small document
 * per case, for missing or malformed sections and for ways of writing an attribute value. The last
 * tests also queue parameter values on a loaded graph and commit them, to follow a value from
 * parameter to parameter and into a ProbeNode, whose gain shows what arrived.
 */
#include "LoaderTestNodes.hpp"
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/testing/Base64Text.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"
#include "kestrane/voices/VoiceDocument.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace voice_document_test {

using kestrane::core::AudioGraph;
using kestrane::core::EngineEnvironment;
using kestrane::core::makeVoiceLoadContext;
using kestrane::core::parseVoiceXml;
using kestrane::core::VoicePackageList;
using kestrane::exceptions::IncorrectFormatException;

class VoiceDocument : public testing::Test {
protected:
    // Loads into the fixture's own graph and package list. The document name stays "voice.xml" for
    // JSON text as well, so the tests depend on the format being recognised from the text, not
    // from the name.
    void load(std::string_view text, bool base64Flag = false, std::string_view substitution = "") {
        parseVoiceXml(makeVoiceLoadContext(packages, *loader, environment), graph, "voice.xml", text, base64Flag,
                      substitution);
    }

    // Needs a graph that already has a root. A root without children or a child of another type
    // throws std::bad_cast, and an index past the end throws std::out_of_range, so a wrong tree
    // fails the test instead of reading a wrong node.
    ProbeNode& rootChild(std::size_t index) {
        auto& root = dynamic_cast<kestrane::core::nodes::FAudioNodeWithChildren&>(*graph.getRoot());
        return dynamic_cast<ProbeNode&>(*root.getChildren().at(index));
    }

    // Declared first, so it exists before the other members and is destroyed after them.
    EngineLogCapture log;
    EngineEnvironment environment{44100.0f, 256, nullptr, "/content"};
    std::unique_ptr<kestrane::core::AudioEffectLoader> loader = makeProbeLoader();
    VoicePackageList packages;
    // Declared last and so destroyed first: the nodes are gone before the loader, environment and
    // package list they were built with.
    AudioGraph graph;
};

// Mixes quoted and unquoted values on purpose, and gives the graph a second top-level node. The
// list attribute holds a plain number next to a bare parameter name.
constexpr const char* packageXml = R"(<?xml version="1.0"?>
<Package>
  <Header><RelatedVoice direction=up file="%?%-high.xml"/></Header>
  <Voice>
    <Parameters>
      <FAudioParameter ID="Switch" input=0/>
      <FAudioParameter ID="Level" input="0.5"/>
    </Parameters>
    <Graph>
      <FAudioNodeTube ID=main enabled="@Switch">
        <ProbeNode ID="%?%-probe" gain="@Level" list="1,Level"/>
        <ProbeNode ID=second gain=0.25/>
      </FAudioNodeTube>
      <ProbeNode ID="ignored"/>
    </Graph>
  </Voice>
</Package>)";

TEST_F(VoiceDocument, XmlPackageBuildsTheGraphAndAppliesQueuedValues) {
    load(packageXml);
    // ASSERT rather than EXPECT, because the lines below dereference the root.
    ASSERT_NE(graph.getRoot(), nullptr);
    // The first top-level node becomes the root; the one named "ignored" is left out.
    EXPECT_EQ(graph.getRoot()->getName(), "main");
    EXPECT_FALSE(graph.getRoot()->isEnabled());  // driven by Switch = 0 once the parameters committed
    // With an empty substitution the hyphen after the placeholder goes too: "%?%-probe" becomes
    // "probe", not "-probe".
    EXPECT_EQ(rootChild(0).getName(), "probe");
    // The test commits nothing itself, so the load must already have pushed Level's 0.5 through to
    // the node.
    EXPECT_FLOAT_EQ(rootChild(0).gain, 0.5f);
    // The number stays as written, while the name Level is replaced by its value in six decimals.
    EXPECT_EQ(rootChild(0).list, "1,0.500000");
    EXPECT_FLOAT_EQ(rootChild(1).gain, 0.25f);
    // Switch and Level only: "@Level" and the bare Level in the list both resolve to the declared
    // parameter and add none.
    EXPECT_EQ(graph.getParameters().size(), 2u);
    ASSERT_EQ(packages.entries.size(), 1u);
    EXPECT_EQ(packages.entries[0].fileName, "high.xml");
    EXPECT_EQ(packages.upCount, 1);
}

TEST_F(VoiceDocument, PlaceholderTakesTheSubstitutionInXml) {
    // A non-empty substitution replaces just the placeholder, so here the hyphen stays.
    load(packageXml, false, "robot");
    EXPECT_EQ(rootChild(0).getName(), "robot-probe");
    EXPECT_EQ(packages.entries.at(0).fileName, "robot-high.xml");
}

// The block comment inside the text is part of the input: the test also shows that JSON with
// comments is accepted.
constexpr const char* jsonVoice = R"({
  /* the same voice, as JSON */
  "voice": {
    "parameters": {"items": [{"type": "FAudioParameter", "attributes": {"ID": "Level", "input": 0.75}}]},
    "graph": {"items": [{"type": "FAudioNodeTube", "attributes": {"ID": "main"}, "items": [
      {"type": "ProbeNode", "attributes": {"ID": "probe", "gain": "@Level"}}]}]}
  }
})";

TEST_F(VoiceDocument, JsonPlainOrBase64) {
    for (const bool encoded : {false, true}) {
        // A fresh graph for each turn, so the Base64 turn cannot pass on nodes left by the plain
        // one. The package list is shared and is checked after both turns.
        AudioGraph built;
        parseVoiceXml(makeVoiceLoadContext(packages, *loader, environment), built, {},
                      encoded ? base64(jsonVoice) : std::string(jsonVoice), encoded, "");
        auto& root = dynamic_cast<kestrane::core::nodes::FAudioNodeWithChildren&>(*built.getRoot());
        EXPECT_FLOAT_EQ(dynamic_cast<ProbeNode&>(*root.getChildren().at(0)).gain, 0.75f);
    }
    EXPECT_TRUE(packages.entries.empty());
}

struct StructureCase {
    const char* document;
    bool loads;
    bool hasRoot;
    // Compared whole: the same lines in the same order, line breaks included.
    std::vector<std::string> log;
};

// WithParamInterface only adds the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from VoiceDocument.
class VoiceStructure : public VoiceDocument, public testing::WithParamInterface<StructureCase> {};

TEST_P(VoiceStructure, LogsAndFailuresFollowTheMissingSections) {
    const StructureCase& c = GetParam();
    if (c.loads) {
        EXPECT_NO_THROW(load(c.document));
    } else {
        EXPECT_THROW(load(c.document), IncorrectFormatException);
    }
    // Checked after a refused load too: a failure must leave the graph without a root.
    EXPECT_EQ(graph.getRoot() != nullptr, c.hasRoot);
    EXPECT_EQ(log.lines(), c.log);
}

// Missing parameters or a missing header are only logged, while a missing or empty graph is
// refused. The parameters are read before the graph, so their message comes first. An unknown type
// gives two lines: "Nope" is skipped with one, and the graph left without a root then logs the
// other.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceStructure,
    testing::Values(
        StructureCase{R"({"voice": {"parameters": {}}})", false, false, {"\nXML: No FAudioGraph\n"}},
        // A voice needs a root node: an empty graph, one that is no list or whose root is unknown is refused.
        StructureCase{
            R"({"voice": {"graph": {"items": []}}})", false, false, {"XML: No Parameters !!!\n", "XML: Empty graph\n"}},
        StructureCase{R"({"voice": {"parameters": {}, "graph": {"items": [{"type": "Nope"}]}}})",
                      false,
                      false,
                      {"XML: Node not recognized [Nope]", "XML: Empty graph\n"}},
        StructureCase{R"({"voice": {"parameters": {}, "graph": {"items": {}}}})", false, false, {"XML: Empty graph\n"}},
        StructureCase{R"({"voice": {"parameters": {"items": [{"type": "FAudioParameter"}]}, "graph": {}}})",
                      false,
                      false,
                      {"XML: Empty graph\n"}},
        StructureCase{R"({"voice": []})", false, false, {"\nXML: No FAudio node\n"}},
        StructureCase{R"(<?xml version="1.0"?><P><Voice><Graph><ProbeNode/></Graph></Voice></P>)",
                      true,
                      true,
                      {"XML: No Header\n", "XML: No Header !!!\n", "XML: No Parameters !!!\n"}},
        StructureCase{R"(<?xml version="1.0"?><Voice><Parameters/></Voice>)",
                      false,
                      false,
                      {"XML: No Header !!!\n", "\nXML: No FAudioGraph\n"}}));

// A type that is a number makes the JSON library throw. That exception must reach the caller
// unchanged, not turned into IncorrectFormatException.
TEST_F(VoiceDocument, BuildingErrorsPassThrough) {
    EXPECT_THROW(load(R"({"voice": {"graph": {"items": [{"type": 5}]}}})"), nlohmann::json::type_error);
}

// Another parameter stands between the two declarations of Level, so comparing neighbours would
// not be enough to find the repeat.
TEST_F(VoiceDocument, ParameterDeclaredTwiceIsRefused) {
    EXPECT_THROW(load(R"({"voice": {"parameters": {"items": [
        {"type": "FAudioParameter", "attributes": {"ID": "Level", "input": 0.5}},
        {"type": "FAudioParameter", "attributes": {"ID": "Other"}},
        {"type": "FAudioParameter", "attributes": {"ID": "Level", "input": 1}}]},
      "graph": {"items": [{"type": "ProbeNode", "attributes": {"gain": "@Level"}}]}}})"),
                 IncorrectFormatException);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"XML: Parameter declared twice [Level]"});
}

// The probe is the root here. The attributes run straight into "/>", so an unquoted last value
// ends at the slash: "ID=7" gives "<ProbeNode ID=7/>" and the name "7".
std::string xmlProbe(const std::string& attributes, const std::string& declaration = R"(<?xml version="1.0"?>)") {
    return declaration + "<Voice><Graph><ProbeNode " + attributes + "/></Graph></Voice>";
}

// Takes the members of the attributes object without its braces, such as "gain": 0.5.
std::string jsonProbe(const std::string& attributes) {
    return R"({"voice": {"graph": {"items": [{"type": "ProbeNode", "attributes": {)" + attributes + "}}]}}}";
}

constexpr float untouched = 1.0f;  // the probe's gain before anything sets it
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// How written attribute values reach a node, as the voice format reference describes them.
struct WrittenValueCase {
    std::string document;
    std::string substitution;
    // When false, the test stops after the exception check, so the fields below are not read and
    // hold fillers.
    bool loads;
    std::string name;
    float gain;
    // Names of all parameters in the graph after the load, in graph order. These documents declare
    // none, so each one comes from an attribute value.
    std::vector<std::string> createdParameters;
};

class WrittenValues : public VoiceDocument, public testing::WithParamInterface<WrittenValueCase> {};

TEST_P(WrittenValues, ReachTheNodeAsTheReferenceSays) {
    const WrittenValueCase& c = GetParam();
    if (!c.loads) {
        EXPECT_THROW(load(c.document, false, c.substitution), IncorrectFormatException);
        return;
    }
    load(c.document, false, c.substitution);
    const auto& probe = dynamic_cast<ProbeNode&>(*graph.getRoot());
    EXPECT_EQ(probe.getName(), c.name);
    // NaN is unequal even to itself, so it needs its own check.
    if (std::isnan(c.gain)) {
        EXPECT_TRUE(std::isnan(probe.gain)) << probe.gain;
    } else {
        EXPECT_FLOAT_EQ(probe.gain, c.gain);
    }
    std::vector<std::string> created;
    for (const auto& parameter : graph.getParameters()) {
        created.push_back(parameter->getName());
    }
    EXPECT_EQ(created, c.createdParameters);
}

// In "ID= gain=0.5" the blank after "=" is skipped and the value runs on to the slash, so the name
// is "gain=0.5" and the gain stays 1. In "ID=a/b" the value ends after "a", and the "b" behind the
// slash breaks the element. "1e999" is too large for a float and becomes infinity, while "0.5 " is
// no number and creates a parameter of that name.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrittenValues,
    testing::Values(
        // Unquoted values end at a blank, "/" or ">"; a blank after "=" does not end an empty one.
        WrittenValueCase{xmlProbe("ID=probe gain=0.5"), "", true, "probe", 0.5f, {}},
        WrittenValueCase{xmlProbe("ID= gain=0.5"), "", true, "gain=0.5", untouched, {}},
        WrittenValueCase{xmlProbe("ID=a/b gain=0.5"), "", false, "", 0.0f, {}},
        // The placeholder is replaced in quoted values only.
        WrittenValueCase{xmlProbe("ID=%?%-probe"), "robot", true, "%?%-probe", untouched, {}},
        WrittenValueCase{xmlProbe(R"(ID="%?%-probe")"), "robot", true, "robot-probe", untouched, {}},
        // Single quotes are no quotes: they stay in the value, and a quoted blank breaks the element.
        WrittenValueCase{xmlProbe("ID='probe'"), "", true, "'probe'", untouched, {}},
        WrittenValueCase{xmlProbe("ID='a b'"), "", false, "", 0.0f, {}},
        WrittenValueCase{xmlProbe("ID=probe", "<?xml version='1.0'?>"), "", false, "", 0.0f, {}},
        // One number: blanks before it, a sign, inf and nan count; blanks after it or a unit make a name.
        WrittenValueCase{xmlProbe(R"(gain=" 0.5")"), "", true, "", 0.5f, {}},
        WrittenValueCase{xmlProbe(R"(gain="+.5")"), "", true, "", 0.5f, {}},
        WrittenValueCase{xmlProbe(R"(gain="-inf")"), "", true, "", -infinity, {}},
        WrittenValueCase{xmlProbe(R"(gain="1e999")"), "", true, "", infinity, {}},
        WrittenValueCase{xmlProbe(R"(gain="NaN")"), "", true, "", notANumber, {}},
        WrittenValueCase{xmlProbe(R"(gain="0.5 ")"), "", true, "", untouched, {"0.5 "}},
        WrittenValueCase{xmlProbe(R"(gain="0x10")"), "", true, "", untouched, {"0x10"}},
        // ID and text are always text in XML; an "@" there is still a reference.
        WrittenValueCase{xmlProbe("ID=7"), "", true, "7", untouched, {}},
        WrittenValueCase{xmlProbe(R"(ID="@x")"), "", true, "", untouched, {}},
        // JSON strings are never numbers: one that looks like a number names a parameter.
        WrittenValueCase{jsonProbe(R"("gain": "0.5")"), "", true, "", untouched, {"0.5"}},
        WrittenValueCase{jsonProbe(R"("gain": 0.5)"), "", true, "", 0.5f, {}},
        // A number as ID names nothing.
        WrittenValueCase{jsonProbe(R"("ID": 5)"), "", true, "", untouched, {}}));

TEST_F(VoiceDocument, Base64WithATrailingNewlineIsRefused) {
    const std::string voice = xmlProbe("ID=probe");
    // Shows that the text loads without the newline, so the refusal below can only come from that
    // one character.
    EXPECT_NO_THROW(load(base64(voice), true));
    EXPECT_THROW(load(base64(voice) + "\n", true), IncorrectFormatException);
}

TEST_F(VoiceDocument, ParametersMayReferToOnesDeclaredLater) {
    // "Follower" names Master bare and "Echo" by reference, both before Master is declared.
    load(R"({"voice": {"parameters": {"items": [
        {"type": "FAudioParameter", "attributes": {"ID": "Follower", "input": "Master"}},
        {"type": "FAudioParameter", "attributes": {"ID": "Echo", "input": "@Master"}},
        {"type": "FAudioParameter", "attributes": {"ID": "Master", "input": 0.25, "exposed": 1}}]},
      "graph": {"items": [{"type": "FAudioNodeTube", "items": [
        {"type": "ProbeNode", "attributes": {"gain": "@Master"}},
        {"type": "ProbeNode", "attributes": {"gain": "@Follower"}},
        {"type": "ProbeNode", "attributes": {"gain": "@Echo"}}]}]}}})");
    // The bare "Master" read first must end up as the declared parameter, not as a fourth one, and
    // must not count as a repeated declaration.
    EXPECT_EQ(graph.getParameters().size(), 3u);
    EXPECT_TRUE(log.lines().empty());
    // Both values differ from the declared 0.25 and from each other, so a gain left over from the
    // load or from the first round fails.
    for (const float value : {0.75f, 0.5f}) {
        graph.queueParameterValue("Master", value);
        graph.applyParameterCommands();  // a parameter driven by a later one takes its value one commit later
        graph.applyParameterCommands();
        for (std::size_t user = 0; user < 3; ++user) {
            EXPECT_FLOAT_EQ(rootChild(user).gain, value) << "user " << user;
        }
    }
}

TEST_F(VoiceDocument, ABareNameDeclaredNowhereStillCreatesAPlainParameter) {
    load(R"({"voice": {"parameters": {"items": [
        {"type": "FAudioParameter", "attributes": {"ID": "Follower", "input": "Loose"}}]},
      "graph": {"items": [{"type": "FAudioNodeTube", "items": [
        {"type": "ProbeNode", "attributes": {"gain": "@Follower"}}]}]}}})");
    // Follower and the created Loose. Without Loose, the value queued below would have no target.
    ASSERT_EQ(graph.getParameters().size(), 2u);
    graph.queueParameterValue("Loose", 0.5f);
    graph.applyParameterCommands();
    // The second commit carries the value on to Follower and the probe even if Loose comes after
    // Follower in the graph.
    graph.applyParameterCommands();
    EXPECT_FLOAT_EQ(rootChild(0).gain, 0.5f);
}

}  // namespace voice_document_test
