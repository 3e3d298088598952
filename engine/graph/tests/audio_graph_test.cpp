/*
 * Drives AudioGraph through the steps of an audio block: commands are queued, applied to
 * parameters found by name or sent to a target node, then parameters are ticked and committed and
 * the root processes the buffer. Helper subclasses write to a shared journal, which makes the
 * order of those steps visible. Further tests cover removal, purging, shared data, the
 * exposed-parameter description and destruction. The graph owns the parameters and the root, so
 * the raw pointers held by the tests are borrowed and end with the graph's ownership.
 */
#include "kestrane/testing/RecordingNode.hpp"

#include "kestrane/core/Exceptions.hpp"
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/VoiceFormatNames.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using kestrane::core::AudioBuffer;
using kestrane::core::AudioGraph;
using kestrane::core::ParameterCommand;
using kestrane::core::nodes::FAudioNode;
using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::parameters::FAudioParam;
namespace ids = kestrane::core::parameters::baseids;

namespace audio_graph_test {

// Counts what the graph does to it.
class CountingParameter : public FAudioParam {
public:
    // The journal is borrowed and may be null, in which case only the counters record anything. A
    // journal that is given must outlive the parameter.
    explicit CountingParameter(AudioGraph& graph, std::vector<std::string>* journal = nullptr)
        : FAudioParam(contextFor(graph), kestrane::core::parameters::BaseSettings::all), journal_(journal) {}
    int setParameter(int id, float value) override {
        // Counts every call whatever the id or result, so the total shows how many records reached
        // this parameter.
        ++sets;
        note("set");
        return FAudioParam::setParameter(id, value);
    }
    void tick(std::uint32_t frames) override {
        // Adds up the frames over all calls, so a block ticked twice would show as a doubled
        // total.
        tickedFrames += frames;
        note("tick");
    }
    // The parameter reports itself as time driven and the block test also registers it by hand;
    // the single "tick" in that test's journal shows that this does not make it run twice.
    bool isTimeDriven() const override { return true; }
    void update() override {
        note("update");
        FAudioParam::update();
    }
    int sets = 0;
    std::uint32_t tickedFrames = 0;

private:
    // Static because it runs while the base class is still being initialised, before a member
    // function of this object could be called.
    static NodeConstructorContext contextFor(AudioGraph& graph) {
        NodeConstructorContext context;
        context.graph = &graph;
        return context;
    }
    void note(const char* what) {
        if (journal_ != nullptr) {
            journal_->push_back(what);
        }
    }
    std::vector<std::string>* journal_;
};

// Logs the call and flips the sign in place, so a test can check both when the root ran and that
// it worked on the caller's own samples.
class JournalNode : public FAudioNode {
public:
    explicit JournalNode(std::vector<std::string>& journal) : journal_(journal) {}
    void processMono(float* samples, std::size_t frames) noexcept override {
        journal_.push_back("process");
        for (std::size_t i = 0; i < frames; ++i) {
            samples[i] = -samples[i];
        }
    }

private:
    std::vector<std::string>& journal_;
};

// Hands the parameter to the graph and returns a borrowed pointer to it with its concrete type, so
// that tests can read the subclass's counters.
template <class Parameter = FAudioParam>
Parameter* addNamed(AudioGraph& graph, const std::string& name, std::unique_ptr<Parameter> parameter) {
    // The name is set before the handover, so the graph already sees the final name when the
    // parameter arrives.
    parameter->setName(name);
    // Taken before the move, which leaves the unique_ptr empty.
    Parameter* raw = parameter.get();
    graph.addParameter(std::move(parameter));
    return raw;
}

FAudioParam* addPlain(AudioGraph& graph, const std::string& name) {
    return addNamed(graph, name, std::make_unique<FAudioParam>());
}

// The queue holds 512 records and refuses the newest when full. Of the values 0 to 512, the first
// 512 get in, so the last one applied is 511; had the oldest been overwritten instead, the final
// value would be 512.
TEST(AudioGraph, QueuedValuesBeyondTheCapacityAreDropped) {
    AudioGraph graph;
    auto* parameter = addNamed(graph, "gain", std::make_unique<CountingParameter>(graph));
    for (int i = 0; i < 513; ++i) {
        graph.queueParameterValue("gain", static_cast<float>(i));
    }
    graph.applyParameterCommands();
    EXPECT_EQ(parameter->sets, 512);
    EXPECT_EQ(parameter->getValueById(ids::value), 511.0f);
    graph.applyParameterCommands();
    EXPECT_EQ(parameter->sets, 512) << "the 513th record was lost, not delayed";
}

// Two parameters share one name and only the one added first changes. A command for an unknown
// name is skipped without an error and does not stop the others. The target node hears the value
// without a separate commitParameters call.
TEST(AudioGraph, NamedCommandsReachTheFirstParameterOfThatName) {
    AudioGraph graph;
    RecordingNode node;
    FAudioParam* first = addPlain(graph, "depth");
    FAudioParam* second = addPlain(graph, "depth");
    first->addTarget(&node, 4);
    graph.queueParameterValue("depth", 0.5f);
    graph.queueParameterValue("missing", 0.7f);
    graph.applyParameterCommands();
    EXPECT_EQ(first->getValueById(ids::value), 0.5f);
    EXPECT_EQ(second->getValueById(ids::value), 0.0f);
    EXPECT_EQ(node.numbers, (std::vector<std::pair<int, float>>{{4, 0.5f}})) << "applying commits";
}

TEST(AudioGraph, EmptyNamesAreIgnoredOnlyByTheValueShortcut) {
    AudioGraph graph;
    FAudioParam* unnamed = addPlain(graph, "");
    graph.queueParameterValue("", 3.0f);
    graph.applyParameterCommands();
    EXPECT_EQ(unnamed->getValueById(ids::value), 0.0f);

    // Only the value is filled in, so the command travels with its default name, target node and
    // parameter id, and these lead to the value of the unnamed parameter.
    ParameterCommand command;
    command.value = 3.0f;
    graph.pushParameterCommand(command);
    graph.applyParameterCommands();
    EXPECT_EQ(unnamed->getValueById(ids::value), 3.0f);
}

TEST(AudioGraph, CommandsWithATargetNodeOrOddKinds) {
    AudioGraph graph;
    RecordingNode node;
    FAudioParam* named = addPlain(graph, "x");
    ParameterCommand number;
    number.targetNode = &node;
    number.parameterId = 6;
    number.value = 0.5f;
    // Copies the target node and id as well, so the commands differ only in kind and payload.
    ParameterCommand text = number;
    text.kind = ParameterCommand::Text;
    text.value = std::string("hello");
    ParameterCommand odd = number;
    // A kind that is neither number nor text is dropped: the node ends up with one number entry,
    // from the first command, and not two.
    odd.kind = 7;
    ParameterCommand directOnly;
    directOnly.parameterName = "x";
    directOnly.value = 9.0f;
    // With this flag and no target node the name is not looked up, so 9.0 never reaches "x", which
    // stays at 0.
    directOnly.directOnly = true;
    ParameterCommand namedText;
    namedText.kind = ParameterCommand::Text;
    namedText.parameterName = "x";
    namedText.value = std::string("ignored by the plain parameter");
    for (const ParameterCommand& command : {number, text, odd, directOnly, namedText}) {
        graph.pushParameterCommand(command);
    }
    graph.applyParameterCommands();
    EXPECT_EQ(node.numbers, (std::vector<std::pair<int, float>>{{6, 0.5f}}));
    EXPECT_EQ(node.texts, (std::vector<std::pair<int, std::string>>{{6, "hello"}}));
    EXPECT_EQ(named->getValueById(ids::value), 0.0f);
}

TEST(AudioGraph, OneBlockAppliesTicksCommitsAndProcessesInOrder) {
    // Declared before the graph and so destroyed after it, because the parameter and the root both
    // refer to it.
    std::vector<std::string> journal;
    AudioGraph graph;
    auto* parameter = addNamed(graph, "p", std::make_unique<CountingParameter>(graph, &journal));
    graph.addTimeDrivenParameter(parameter);
    graph.setRoot(std::make_unique<JournalNode>(journal));
    graph.getRoot()->setParameter(0, 0.0f);  // the root runs even when disabled

    graph.queueParameterValue("p", 1.0f);
    float sample = 0.5f;
    AudioBuffer buffer;
    buffer.channelCount = 1;
    buffer.frameCount = 1;
    buffer.channels[0] = &sample;
    graph.applyParameterCommands();
    graph.tickParameters(64);
    // The tick override changes nothing by itself, so the parameter is marked by hand to give the
    // commit something to do.
    parameter->markChanged();
    graph.commitParameters();
    graph.process(buffer);
    // The first "update" comes from applying the command, which commits at once; the second comes
    // from commitParameters after the tick.
    EXPECT_EQ(journal, (std::vector<std::string>{"set", "update", "tick", "update", "process"}));
    EXPECT_EQ(parameter->tickedFrames, 64u);
    EXPECT_EQ(sample, -0.5f);
}

// A graph without a root reports an error instead of leaving the buffer silently untouched.
TEST(AudioGraph, ProcessingWithoutRootThrows) {
    AudioGraph graph;
    AudioBuffer buffer;
    EXPECT_THROW(graph.process(buffer), kestrane::exceptions::AudioGraphException);
}

// A parameter can be held in three places: the owning list, the time-driven list and the exposed
// list. Removal has to clear all of them, or a later tick or description would follow a dangling
// pointer.
TEST(AudioGraph, RemovedParameterLeavesNoPointerBehind) {
    AudioGraph graph;
    FAudioParam* kept = addPlain(graph, "kept");
    FAudioParam* removed = addPlain(graph, "removed");
    graph.addTimeDrivenParameter(removed);
    graph.exposeParameter(removed);
    graph.exposeParameter(kept);
    // The raw pointer counts as dead from here on, so the checks below go by name or through the
    // parameter that was kept.
    graph.removeParameter(removed);
    EXPECT_EQ(graph.getParameters().size(), 1u);
    EXPECT_TRUE(graph.getTimeDrivenParameters().empty());
    EXPECT_EQ(graph.getExposedParameters(), std::vector<FAudioParam*>{kept});
    EXPECT_EQ(graph.findParameter("removed"), nullptr);
    EXPECT_TRUE(graph.isExposedParameter("kept"));
    // Hiding a parameter ends its exposure only; the graph still owns it and finds it by name.
    graph.unexposeParameter(kept);
    EXPECT_FALSE(graph.isExposedParameter("kept"));
    EXPECT_EQ(graph.findParameter("kept"), kept);
}

// The chain runs third to second to first to node. Being exposed or time driven does not protect a
// parameter from the purge, but the keep setting does, even though that parameter drives nothing
// from the start.
TEST(AudioGraph, PurgeFollowsChainsOfUndrivenParameters) {
    AudioGraph graph;
    // Held outside the graph so that the test can destroy the end of the chain on its own.
    auto node = std::make_unique<RecordingNode>();
    FAudioParam* first = addPlain(graph, "first");
    FAudioParam* second = addPlain(graph, "second");
    FAudioParam* third = addPlain(graph, "third");
    FAudioParam* kept = addPlain(graph, "kept");
    first->addTarget(node.get(), 1);
    second->addTarget(first, 1);
    third->addTarget(second, 1);
    kept->setParameter(ids::keep, 1.0f);
    graph.exposeParameter(third);
    graph.addTimeDrivenParameter(second);

    graph.purgeUnlinkedParameters();
    EXPECT_EQ(graph.getParameters().size(), 4u) << "everything still drives something";
    // The dying node drops out of first's targets. With first purged, second has nothing left to
    // drive, and then neither has third, so one purge call clears all three.
    node.reset();
    graph.purgeUnlinkedParameters();
    ASSERT_EQ(graph.getParameters().size(), 1u);
    EXPECT_EQ(graph.getParameters()[0].get(), kept);
    EXPECT_TRUE(graph.getExposedParameters().empty());
    EXPECT_TRUE(graph.getTimeDrivenParameters().empty());
}

// The graph stores the bare address and the first publisher of a key wins. Withdrawing returns the
// number of entries removed, 0 for an unknown key.
TEST(AudioGraph, SharedDataKeepsTheFirstPublisher) {
    AudioGraph graph;
    int first = 1;
    int second = 2;
    graph.publishSharedData("VAudioNodeFundamentalFrequency_0", &first);
    graph.publishSharedData("VAudioNodeFundamentalFrequency_0", &second);
    EXPECT_EQ(graph.findSharedData("VAudioNodeFundamentalFrequency_0"), &first);
    EXPECT_EQ(graph.withdrawSharedData("absent"), 0u);
    EXPECT_EQ(graph.withdrawSharedData("VAudioNodeFundamentalFrequency_0"), 1u);
    // The second publication was discarded, not held in reserve, so nothing takes the place of the
    // withdrawn entry.
    EXPECT_EQ(graph.findSharedData("VAudioNodeFundamentalFrequency_0"), nullptr);
}

TEST(AudioGraph, TalkingNodeAndOrderFlag) {
    AudioGraph graph;
    RecordingNode node;
    EXPECT_EQ(graph.getTalkingNode(), nullptr);
    graph.setTalkingNode(&node);
    EXPECT_EQ(graph.getTalkingNode(), &node);
    EXPECT_FALSE(graph.isOrderChanged());
    graph.setOrderChanged(true);
    EXPECT_TRUE(graph.isOrderChanged());
}

// An unexposed name reads as 0.0, the same as a real zero, which is why the test uses 0.75 to tell
// the two apart.
TEST(AudioGraph, ExposedValueIsReadThroughTheInputName) {
    AudioGraph graph;
    FAudioParam* parameter = addPlain(graph, "pitch");
    parameter->setParameter(ids::value, 0.75f);
    EXPECT_EQ(graph.getExposedParameterValue("pitch"), 0.0f) << "not exposed yet";
    graph.exposeParameter(parameter);
    EXPECT_EQ(graph.getExposedParameterValue("pitch"), 0.75f);
}

TEST(AudioGraph, DescriptionOfNoExposedParametersIsAnEmptyArray) {
    AudioGraph graph;
    // A parameter that exists but is not exposed shows that the array is empty because of the
    // filter, not because the graph is.
    addPlain(graph, "hidden");
    EXPECT_EQ(graph.describeExposedParameters(), "[]");
}

TEST(AudioGraph, DescriptionListsEveryExposedParameterInOrder) {
    class Choice : public FAudioParam {
    public:
        int getParameterId(std::string_view name) const override {
            return name == kestrane::core::graphnames::exposed::choices ? ids::itemList
                                                                        : FAudioParam::getParameterId(name);
        }
        // Splitting at each bar keeps the empty piece before "a" and the one between the double
        // bars, but drops the one after the last bar. The description therefore lists four
        // choices: "", "a", "", "b".
        std::string_view getStringValue(int id) const override { return id == ids::itemList ? "|a||b|" : ""; }
    };
    AudioGraph graph;
    FAudioParam* level = addPlain(graph, "level");
    level->setParameter(ids::minimum, -1.0f);
    level->setParameter(ids::maximum, 2.0f);
    level->setParameter(ids::defaultValue, 0.5f);
    level->setParameterString(ids::text, "Level");
    auto* choice = addNamed(graph, "style", std::make_unique<Choice>());
    choice->setParameter(ids::displayType, 2.0f);
    graph.exposeParameter(level);
    graph.exposeParameter(choice);
    // The whole text is compared, so key order and number format count too. Level reports the
    // value 0.5 although only its default was set. Style never sets its limits, which come out as
    // the full float range, nor its text, which comes out as "-".
    EXPECT_EQ(
        graph.describeExposedParameters(),
        R"([{"level":{"default":0.5,"displayType":0,"max":2.0,"min":-1.0,"showName":1.0,"showValue":1.0,)"
        R"("text":"Level","value":0.5,"valueText":""}},)"
        R"({"style":{"choices":["","a","","b"],"default":0.0,"displayType":2,"max":3.4028234663852886e+38,)"
        R"("min":-3.4028234663852886e+38,"showName":1.0,"showValue":0.0,"text":"-","value":0.0,"valueText":""}}])");
}

TEST(AudioGraph, DescriptionRefusesTextThatIsNotUtf8) {
    AudioGraph graph;
    // The byte 0xff never occurs in valid UTF-8. Adding and exposing such a name must still
    // succeed, as these calls stand outside the expectation; only building the description throws.
    graph.exposeParameter(addPlain(graph, "bad\xff"));
    EXPECT_ANY_THROW(graph.describeExposedParameters());
}

// There is no expectation here: the test passes if destruction gets through a driver, its target
// parameter and the root that are still linked to each other, with ten records never applied.
TEST(AudioGraph, DestructionDiscardsQueuedRecordsAndUnlinksTheTree) {
    auto graph = std::make_unique<AudioGraph>();
    graph->setRoot(std::make_unique<RecordingNode>());
    FAudioParam* parameter = addPlain(*graph, "p");
    parameter->addTarget(graph->getRoot(), 3);
    FAudioParam* driver = addPlain(*graph, "driver");
    driver->addTarget(parameter, 1);
    for (int i = 0; i < 10; ++i) {
        graph->queueParameterValue("a parameter name longer than any short-string buffer", 1.0f);
    }
    graph.reset();
}

}  // namespace audio_graph_test
