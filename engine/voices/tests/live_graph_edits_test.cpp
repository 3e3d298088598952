/*
 * Runs live edits against a small voice graph that an AudioEffectLoader holds, and checks both the
 * resulting graph and the lines that refused edits leave in the log. Tests queue node, swap and
 * parameter operations or parameter values. Nothing reaches the graph until updateAudioEngine
 * applies the queue, so each test queues first, updates once, then looks. The fixture keeps a raw
 * pointer to the graph the loader owns, and starts its log capture after the voice is loaded.
 * Edits can be refused at two points: a malformed description when it is queued, an impossible
 * placement or unknown name at the update.
 */
#include "LoaderTestNodes.hpp"
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/testing/EngineLogCapture.hpp"
#include "kestrane/voices/DescriptionLimits.hpp"
#include "kestrane/voices/VoiceDocument.hpp"

#include <gtest/gtest.h>

namespace live_graph_edits_test {

using kestrane::core::AudioEffectLoader;
using kestrane::core::AudioGraph;
using kestrane::core::EngineEnvironment;
using kestrane::core::NodeOperation;
using kestrane::core::ParameterOperation;
using kestrane::core::SwapOperation;
using kestrane::core::VoicePackageList;
using kestrane::core::nodes::FAudioNode;
using kestrane::core::nodes::FAudioNodeWithChildren;
using kestrane::exceptions::AudioGraphException;
using nlohmann::json;

// The tests depend on this exact shape. Root's children are a, b and inner, while c sits one level
// down and so is no sibling of a or b. Level drives a's gain from 0.5, OnlyForC drives nothing but
// c, and Hidden drives nothing and is not exposed. Changing a name or the order here changes the
// expected lists below.
constexpr const char* voice = R"({"voice": {
  "parameters": {"items": [
    {"type": "FAudioParameter", "attributes": {"ID": "Level", "input": 0.5, "exposed": 1}},
    {"type": "FAudioParameter", "attributes": {"ID": "OnlyForC", "input": 0.1}},
    {"type": "FAudioParameter", "attributes": {"ID": "Hidden"}}]},
  "graph": {"items": [{"type": "FAudioNodeTube", "attributes": {"ID": "root"}, "items": [
    {"type": "ProbeNode", "attributes": {"ID": "a", "gain": "@Level"}},
    {"type": "ProbeNode", "attributes": {"ID": "b"}},
    {"type": "FAudioNodeTube", "attributes": {"ID": "inner"}, "items": [
      {"type": "ProbeNode", "attributes": {"ID": "c", "gain": "@OnlyForC"}}]}]}]}}})";

// Gives each test a freshly parsed voice already placed in the loader, plus helpers that queue
// edits and read back child order and logged refusals.
class LiveGraphEdits : public testing::Test {
protected:
    // The voice is parsed into the graph before the loader receives it, so the tests start from a
    // finished graph with no edits waiting.
    void SetUp() override {
        auto built = std::make_unique<AudioGraph>();
        VoicePackageList packages;
        parseVoiceXml(makeVoiceLoadContext(packages, *loader, environment), *built, {}, voice, false, "");
        // The raw pointer has to be taken before the move on the next line, which leaves built
        // null.
        graph = built.get();
        // replaceGraph returns the graph it displaced, so null here shows that the loader's slot
        // was empty.
        EXPECT_EQ(loader->replaceGraph(std::move(built)), nullptr);
        // Created last, so that lines logged while the voice loads do not enter the counts the
        // tests make.
        log = std::make_unique<EngineLogCapture>();
    }

    // Lists the direct children in order, without descending further: for the untouched voice
    // "root" gives a, b, inner. The name "root" goes through getRoot and other names through
    // findNode. The container must exist and be able to hold children; naming a leaf makes the
    // reference cast throw std::bad_cast.
    std::vector<std::string> childNames(std::string_view container) {
        FAudioNode* node = container == "root" ? graph->getRoot() : loader->findNode(container);
        std::vector<std::string> names;
        for (const auto& child : dynamic_cast<FAudioNodeWithChildren&>(*node).getChildren()) {
            names.push_back(child->getName());
        }
        return names;
    }

    // Queues the creation of a childless node; the caller still has to run updateAudioEngine. The
    // sibling matters for BeforeSibling and AfterSibling, and the other calls pass it empty. The
    // expectation covers queueing alone: an unknown parent or sibling is accepted here and refused
    // at the update.
    void insert(const std::string& parent, std::int32_t placement, const std::string& sibling, const std::string& name,
                const std::string& type = "ProbeNode") {
        NodeOperation operation;
        operation.kind = NodeOperation::Create;
        // nlohmann reads a list of pairs that each start with a string as an object, so the
        // doubled braces around ID yield {"ID": name} rather than an array.
        operation.description = json{{"type", type}, {"attributes", {{"ID", name}}}};
        operation.name = parent;
        operation.placement = placement;
        operation.referenceSibling = sibling;
        EXPECT_TRUE(loader->queueNodeOperation(std::move(operation), environment));
    }

    // Posts straight to the graph's own queue instead of through the loader. Nothing comes back,
    // so a refusal shows up later, in the log written during the update. The null default serves
    // the kinds that work on an existing parameter and need no description.
    void parameterOperation(std::int32_t kind, const std::string& name, json description = nullptr) {
        ParameterOperation operation;
        operation.kind = kind;
        operation.parameterName = name;
        operation.description = std::move(description);
        graph->pushParameterOperation(operation);
    }

    // Counts refusals of one kind of operation since SetUp. The phase must match the logged
    // wording exactly: the tests use "node", "swap nodes" and "parameter". Lines that do not begin
    // with the full prefix, such as those for descriptions refused while queueing, are not meant
    // to be counted here.
    std::size_t countLogged(const std::string& phase) {
        std::size_t count = 0;
        for (const std::string& line : log->lines()) {
            // starts_with yields a bool, which adds 1 for a matching line and 0 otherwise.
            count += line.starts_with("AudioEffectLoader::updateCommands => AudioGraphException caught on " + phase +
                                      " operation: ");
        }
        return count;
    }

    EngineEnvironment environment{44100.0f, 256, nullptr, "/content"};
    std::unique_ptr<AudioEffectLoader> loader = makeProbeLoader();
    // Not owned: the loader holds the graph. The pointer stays usable as long as no test replaces
    // or clears the loader's graph, and it also stays valid while the graph is merely taken out of
    // the slot.
    AudioGraph* graph = nullptr;
    // Held by pointer so that capturing can begin at the end of SetUp instead of when the fixture
    // is constructed.
    std::unique_ptr<EngineLogCapture> log;
};

// setParameterValue stores a value for the next update. The value for an unknown name raises no
// error and does not keep Level's 0.3 from arriving.
TEST_F(LiveGraphEdits, ParameterValuesReachTheirTargets) {
    EXPECT_TRUE(loader->isExposedParameter("Level"));
    EXPECT_FALSE(loader->isExposedParameter("Hidden"));
    loader->setParameterValue("Level", 0.3f);
    loader->setParameterValue("NoSuchParameter", 0.9f);
    // Read between setting and updating: a still has the 0.5 from the voice, which proves the
    // change was deferred.
    EXPECT_FLOAT_EQ(dynamic_cast<ProbeNode&>(*loader->findNode("a")).gain, 0.5f);
    loader->updateAudioEngine(environment);
    EXPECT_FLOAT_EQ(dynamic_cast<ProbeNode&>(*loader->findNode("a")).gain, 0.3f);
}

// The operations apply in the order queued, each to the result of the one before. From a, b,
// inner: first goes in front, last at the end, beforeB directly before b, afterA directly after a,
// and other in front of first. That gives other, first, a, afterA, beforeB, b, inner, last.
TEST_F(LiveGraphEdits, InsertsAtEachPlacement) {
    insert("root", NodeOperation::FirstChild, "", "first");
    insert("root", NodeOperation::LastChild, "", "last");
    insert("root", NodeOperation::BeforeSibling, "b", "beforeB");
    insert("root", NodeOperation::AfterSibling, "a", "afterA");
    insert("inner", NodeOperation::LastChild, "", "deep");
    insert("root", 99, "", "other");  // any other placement: first child
    loader->updateAudioEngine(environment);
    EXPECT_EQ(childNames("root"),
              (std::vector<std::string>{"other", "first", "a", "afterA", "beforeB", "b", "inner", "last"}));
    EXPECT_EQ(childNames("inner"), (std::vector<std::string>{"c", "deep"}));
    EXPECT_EQ(countLogged("node"), 0u);
}

// One refused operation must not stop those queued behind it. Of the six inserts x, y, z and w are
// refused and logged, v silently adds nothing, and ok lands at the end, so the count is 4 and root
// gains a single child.
TEST_F(LiveGraphEdits, RefusedInsertsAreLoggedAndTheQueueGoesOn) {
    insert("root", NodeOperation::AfterSibling, "c", "x");  // c is not a direct child of root
    insert("nowhere", NodeOperation::LastChild, "", "y");
    insert("a", NodeOperation::LastChild, "", "z");  // a leaf takes no children
    // Unlike the insert after it this one is an error although its type is unknown too, because
    // the reference sibling cannot be found.
    insert("root", NodeOperation::BeforeSibling, "missing", "w", "NoSuchType");
    insert("root", NodeOperation::LastChild, "", "v", "NoSuchType");  // built as nothing: no error
    insert("root", NodeOperation::LastChild, "", "ok");
    loader->updateAudioEngine(environment);
    EXPECT_EQ(countLogged("node"), 4u);
    EXPECT_EQ(childNames("root"), (std::vector<std::string>{"a", "b", "inner", "ok"}));
}

// Removing c leaves OnlyForC without a target, so the parameter goes with it. Level survives
// because it still drives a.
TEST_F(LiveGraphEdits, RemovalPurgesParametersThatDriveNothing) {
    NodeOperation remove;
    remove.kind = NodeOperation::Remove;
    remove.name = "c";
    EXPECT_TRUE(loader->queueNodeOperation(remove, environment));
    // The operation was passed without a move, so the same object can be renamed and queued again.
    // An unknown name is accepted here and becomes the one logged refusal at the update.
    remove.name = "nope";
    EXPECT_TRUE(loader->queueNodeOperation(remove, environment));
    loader->updateAudioEngine(environment);
    EXPECT_EQ(childNames("inner"), std::vector<std::string>{});
    EXPECT_EQ(graph->findParameter("OnlyForC"), nullptr);
    EXPECT_NE(graph->findParameter("Level"), nullptr);
    EXPECT_EQ(countLogged("node"), 1u);
}

// Swapping requires both nodes under the same parent. The first swap turns a, b, inner into b, a,
// inner; the second fails because c lives in inner, the third because ghost does not exist, which
// makes two logged lines.
TEST_F(LiveGraphEdits, SwapsSiblingsOnly) {
    graph->pushSwapOperation(SwapOperation{"b", "a"});
    graph->pushSwapOperation(SwapOperation{"a", "c"});
    graph->pushSwapOperation(SwapOperation{"a", "ghost"});
    loader->updateAudioEngine(environment);
    EXPECT_EQ(childNames("root"), (std::vector<std::string>{"b", "a", "inner"}));
    EXPECT_EQ(countLogged("swap nodes"), 2u);
}

// Mixes operations that succeed with three that must fail, all applied by a single update. Hidden
// is exposed first and removed last, so removal also has to take it off the exposed list.
TEST_F(LiveGraphEdits, ParameterOperations) {
    parameterOperation(ParameterOperation::Expose, "Hidden");
    parameterOperation(ParameterOperation::Hide, "Level");
    parameterOperation(ParameterOperation::Expose, "Ghost");
    parameterOperation(ParameterOperation::Create, "",
                       json::parse(R"({"type": "FAudioParameter", "attributes": {"ID": "New"}})"));
    // Refused because Level already exists, yet its exposed attribute still has an effect, as the
    // check on the exposed list shows.
    parameterOperation(ParameterOperation::Create, "",
                       json::parse(R"({"type": "FAudioParameter", "attributes": {"ID": "Level", "exposed": 1}})"));
    parameterOperation(ParameterOperation::Create, "", json::parse(R"({"type": "Unknown"})"));
    parameterOperation(ParameterOperation::Remove, "Hidden");
    // Read while the operations are still waiting: the voice's three parameters. Adding New and
    // removing Hidden brings the number back to three.
    const std::size_t before = graph->getParameters().size();
    loader->updateAudioEngine(environment);
    EXPECT_EQ(graph->getParameters().size(), before);  // one created, one removed
    EXPECT_NE(graph->findParameter("New"), nullptr);
    EXPECT_EQ(graph->findParameter("Hidden"), nullptr);
    // Level was hidden, then exposed again by the operation its refused namesake posted for itself; the
    // refused parameter itself left every list.
    EXPECT_EQ(graph->getExposedParameters(),
              std::vector<kestrane::core::parameters::FAudioParam*>{graph->findParameter("Level")});
    // The three are exposing Ghost, creating a second Level and creating a parameter of an unknown
    // type.
    EXPECT_EQ(countLogged("parameter"), 3u);
}

// Another holder may take the graph out of the loader for a while. Updating in that time throws,
// but a value queued earlier is kept and applied by the first update after the graph returns.
TEST_F(LiveGraphEdits, UpdateNeedsTheGraphInTheSlot) {
    loader->setParameterValue("Level", 0.2f);
    AudioGraph* held = loader->takeHandOverGraph();
    // Fatal if it fails, because held is given back to the loader further down.
    ASSERT_EQ(held, graph);
    EXPECT_EQ(loader->takeHandOverGraph(), nullptr);
    EXPECT_THROW(loader->updateAudioEngine(environment), AudioGraphException);
    loader->returnHandOverGraph(held);
    EXPECT_FLOAT_EQ(dynamic_cast<ProbeNode&>(*loader->findNode("a")).gain, 0.5f);  // still queued
    loader->updateAudioEngine(environment);
    EXPECT_FLOAT_EQ(dynamic_cast<ProbeNode&>(*loader->findNode("a")).gain, 0.2f);
}

// Uses a bare loader instead of the fixture, since the subject is the state before a graph exists.
// Updating and looking up nodes throw, whereas setting a value, asking about exposure and taking
// the graph just come back without effect.
TEST(LiveGraphEditsWithoutGraph, NothingToEdit) {
    AudioEffectLoader loader;
    EXPECT_THROW(loader.updateAudioEngine({}), AudioGraphException);
    EXPECT_THROW(loader.findNode("a"), AudioGraphException);
    EXPECT_THROW(loader.updateCommands(nullptr, {}), AudioGraphException);
    // Has no expectation of its own; the call passes by not throwing.
    loader.setParameterValue("a", 1.0f);
    EXPECT_FALSE(loader.isExposedParameter("a"));
    EXPECT_EQ(loader.takeHandOverGraph(), nullptr);
    auto first = std::make_unique<AudioGraph>();
    // Kept for comparing addresses after first has been moved from.
    AudioGraph* firstRaw = first.get();
    EXPECT_EQ(loader.replaceGraph(std::move(first)), nullptr);
    EXPECT_EQ(loader.getCurrentGraph(), firstRaw);
    EXPECT_EQ(loader.findNode("a"), nullptr);  // no root
    // The displaced graph comes back as a temporary unique_ptr and is destroyed at the end of this
    // statement, so firstRaw must not be dereferenced from here on.
    EXPECT_EQ(loader.replaceGraph(std::make_unique<AudioGraph>()).get(), firstRaw);
    loader.clearGraph();
    EXPECT_EQ(loader.getCurrentGraph(), nullptr);
}

// Deep enough to pass the nesting limit, shallow enough that copying it in the test stays on the stack.
constexpr std::size_t maxDescriptionNestingForTest = kestrane::core::maxDescriptionNesting;

// Wraps a ProbeNode in depth containers: 0 gives the bare node, 2 gives a tube holding a tube
// holding it. It builds from the inside out, and moving the description into each new level avoids
// copying the whole nest again every time round.
json nestedChildren(std::size_t depth) {
    json description = json{{"type", "ProbeNode"}, {"attributes", {{"ID", "deepest"}}}};
    for (std::size_t level = 0; level < depth; ++level) {
        description = json{{"type", "FAudioNodeTube"}, {"items", json::array({std::move(description)})}};
    }
    return description;
}

// Covers a bare number, a type that is no string, a missing type, a child that is no object, and
// nesting ten levels past the limit. All are turned down while queueing, so none of them is left
// for the update to trip over.
TEST_F(LiveGraphEdits, MalformedDescriptionsAreLoggedAndTheNextEditStillApplies) {
    const std::vector<json> malformed = {
        json(5),
        json{{"type", 5}},
        json{{"attributes", {{"ID", "typeless"}}}},
        json{{"type", "FAudioNodeTube"}, {"attributes", {{"ID", "x"}}}, {"items", json::array({7})}},
        nestedChildren(maxDescriptionNestingForTest + 10),
    };
    for (const json& description : malformed) {
        NodeOperation operation;
        operation.kind = NodeOperation::Create;
        operation.description = description;
        operation.name = "root";
        operation.placement = NodeOperation::LastChild;
        // False here, in contrast to an unknown parent or sibling, which queues successfully and
        // fails at the update.
        EXPECT_FALSE(loader->queueNodeOperation(std::move(operation), environment));
    }
    // Counts every captured line, so each of the five descriptions must log, and a second line for
    // one of them would fail the test too.
    EXPECT_EQ(log->lines().size(), malformed.size());
    insert("root", NodeOperation::LastChild, "", "afterTheBadOnes");
    EXPECT_NO_THROW(loader->updateAudioEngine(environment));
    EXPECT_EQ(childNames("root").back(), "afterTheBadOnes");
    // The innermost node of the overlong nest must not appear, so nothing of that description may
    // be built and linked.
    EXPECT_EQ(loader->findNode("deepest"), nullptr);
    EXPECT_GE(log->lines().size(), 2u);
}

// Sends 1002 values without an update in between. However many pile up, the newest one for each
// parameter has to survive; a queue that filled up and dropped late arrivals would fail.
TEST_F(LiveGraphEdits, TheLastValueOfALongBurstArrivesWhileNoAudioFlows) {
    for (int i = 0; i < 1000; ++i) {
        loader->setParameterValue("Level", static_cast<float>(i) / 1000.0f);
    }
    // A second parameter is set after the burst and before Level's last value, to show that the
    // pile of Level values does not crowd it out.
    loader->setParameterValue("OnlyForC", 0.25f);
    // The loop ends at 0.999, so this later value has to replace it.
    loader->setParameterValue("Level", 0.777f);
    loader->updateAudioEngine(environment);
    EXPECT_FLOAT_EQ(dynamic_cast<ProbeNode&>(*loader->findNode("a")).gain, 0.777f);
    EXPECT_FLOAT_EQ(dynamic_cast<ProbeNode&>(*loader->findNode("c")).gain, 0.25f);
}

using kestrane::core::nodes::FAudioNodeWithChildrenSetAB;

// A node built for a live edit leaves the graph alone until the thread holding the graph links it in:
// only then are its parameters found or created and the talking node set.
TEST_F(LiveGraphEdits, BuiltNodesTouchTheGraphOnlyWhenLinkedIn) {
    // Appends to root from complete JSON text, which lets a description carry attributes and items
    // that insert cannot express. The text is printed if queueing fails.
    const auto queue = [&](const char* description) {
        NodeOperation operation;
        operation.kind = NodeOperation::Create;
        operation.description = json::parse(description);
        operation.name = "root";
        operation.placement = NodeOperation::LastChild;
        EXPECT_TRUE(loader->queueNodeOperation(std::move(operation), environment)) << description;
    };
    // "@Level" refers to a parameter the voice declares. "Fresh" in the next description names one
    // that does not exist yet and has to be created when the node is linked.
    queue(R"({"type": "ProbeNode", "attributes": {"ID": "linked", "gain": "@Level"}})");
    queue(R"({"type": "ProbeNode", "attributes": {"ID": "named", "gain": "Fresh"}})");
    queue(R"({"type": "FAudioNodeTube", "attributes": {"ID": "voice"}, "items": [
               {"type": "FAudioNodeTalking", "attributes": {"ID": "talk"}}]})");
    // Built while it reads the graph: left to the thread that holds it.
    queue(R"({"type": "ProbeNode", "attributes": {"ID": "listed", "list": "0.5,Level"}})");
    // Taken after all four descriptions are queued, so a parameter created too early would already
    // be included and spoil the later +1.
    const std::size_t parametersBefore = graph->getParameters().size();
    EXPECT_EQ(graph->findParameter("Fresh"), nullptr);
    EXPECT_EQ(graph->getTalkingNode(), nullptr);

    loader->updateAudioEngine(environment);
    // The order matches the order of queueing, including listed, although that node is built later
    // than the others.
    EXPECT_EQ(childNames("root"), (std::vector<std::string>{"a", "b", "inner", "linked", "named", "voice", "listed"}));
    // Fresh accounts for the one addition, as linked and listed use the existing Level.
    EXPECT_EQ(graph->getParameters().size(), parametersBefore + 1);
    ASSERT_NE(graph->findParameter("Fresh"), nullptr);
    EXPECT_EQ(graph->getTalkingNode(), loader->findNode("talk"));
    // The literal entry stays as written, while the parameter name is replaced by its value at
    // that time, 0.5, printed with six decimals.
    EXPECT_EQ(dynamic_cast<ProbeNode&>(*loader->findNode("listed")).list, "0.5,0.500000");
    // A second round of values shows that the new nodes are really driven by their parameters and
    // did not just receive a starting value.
    loader->setParameterValue("Level", 0.25f);
    loader->setParameterValue("Fresh", 0.75f);
    loader->updateAudioEngine(environment);
    EXPECT_FLOAT_EQ(dynamic_cast<ProbeNode&>(*loader->findNode("linked")).gain, 0.25f);
    EXPECT_FLOAT_EQ(dynamic_cast<ProbeNode&>(*loader->findNode("named")).gain, 0.75f);
    EXPECT_EQ(countLogged("node"), 0u);
}

// Each kind of container keeps its own rules for a node built for a live edit: a spectral chain takes
// spectral nodes only and appends them, a mix fills its designated places in order, a sampler takes no
// live items (an item loads its sound as it joins).
TEST_F(LiveGraphEdits, ContainersKeepTheirRulesForBuiltNodes) {
    // Takes parent and placement as well, since the containers differ in how they treat them.
    // Queueing succeeds even for the nodes that a container refuses at the update.
    const auto queue = [&](const std::string& parent, std::int32_t placement, const char* description) {
        NodeOperation operation;
        operation.kind = NodeOperation::Create;
        operation.description = json::parse(description);
        operation.name = parent;
        operation.placement = placement;
        EXPECT_TRUE(loader->queueNodeOperation(std::move(operation), environment)) << description;
    };
    // The three containers are created in the same batch as the nodes that name them as parents,
    // so they must be queued first.
    queue("root", NodeOperation::LastChild,
          R"({"type": "FAudioNodeTubeFFT", "attributes": {"ID": "spectral"}, "items": [
            {"type": "VAudioNodePitchFFT", "attributes": {"ID": "first"}}]})");
    queue("root", NodeOperation::LastChild, R"({"type": "FAudioNodeMix", "attributes": {"ID": "mix"}})");
    queue("root", NodeOperation::LastChild, R"({"type": "VAudioNodeSampler", "attributes": {"ID": "sampler"}})");
    // Asks for the first place but is expected after the existing node, because this container
    // appends whatever the placement says.
    queue("spectral", NodeOperation::FirstChild, R"({"type": "VAudioNodePitchFFT", "attributes": {"ID": "second"}})");
    queue("spectral", NodeOperation::LastChild, R"({"type": "ProbeNode", "attributes": {"ID": "notSpectral"}})");
    queue("mix", NodeOperation::LastChild, R"({"type": "ProbeNode", "attributes": {"ID": "A"}})");
    queue("mix", NodeOperation::LastChild, R"({"type": "ProbeNode", "attributes": {"ID": "B"}})");
    // A and B have filled both places, so this third node is refused.
    queue("mix", NodeOperation::LastChild, R"({"type": "ProbeNode", "attributes": {"ID": "noPlaceLeft"}})");
    queue("sampler", NodeOperation::LastChild, R"({"type": "FilePlayer", "attributes": {"ID": "item"}})");
    loader->updateAudioEngine(environment);

    EXPECT_EQ(childNames("spectral"), (std::vector<std::string>{"first", "second"}));
    const auto& mix = dynamic_cast<FAudioNodeWithChildrenSetAB&>(*loader->findNode("mix"));
    // Fatal if null, because the names are read through these pointers below.
    ASSERT_NE(mix.getChildA(), nullptr);
    ASSERT_NE(mix.getChildB(), nullptr);
    EXPECT_EQ(mix.getChildA()->getName(), "A");
    EXPECT_EQ(mix.getChildB()->getName(), "B");
    EXPECT_EQ(mix.getChildCount(), 2u);
    EXPECT_EQ(loader->findNode("item"), nullptr);
    // The refusals are notSpectral, noPlaceLeft and item.
    EXPECT_EQ(countLogged("node"), 3u);
}

}  // namespace live_graph_edits_test
