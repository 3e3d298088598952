/*
 * Pins down the base parameter: its attribute ids, how values are clamped, when it counts as
 * changed and what it sends to its targets. Setting a number marks the parameter, and commit then
 * pushes the output once and clears the mark; RecordingNode keeps what arrives as numbers, texts
 * or element values. ItemListParameter writes the output directly to reach the text-list mode, and
 * ThrowingNode makes a push fail midway. Changes to the exposed flag take another path, as
 * operations queued in the graph.
 */
#include "kestrane/testing/RecordingNode.hpp"

#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/FAudioParam.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <stdexcept>

using kestrane::core::AudioGraph;
using kestrane::core::ParameterOperation;
using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::parameters::FAudioParam;
using kestrane::core::parameters::BaseSettings;
namespace ids = kestrane::core::parameters::baseids;
namespace attributes = kestrane::core::parameters::attributes;

namespace parameter_base_test {

using Numbers = std::vector<std::pair<int, float>>;
using Texts = std::vector<std::pair<int, std::string>>;

// The graph stays with the caller; the test that uses this declares it before the parameter, so it
// outlives it.
NodeConstructorContext contextFor(AudioGraph* graph) {
    NodeConstructorContext context;
    context.graph = graph;
    return context;
}

// A parameter that offers an item list for the text-list output mode.
class ItemListParameter : public FAudioParam {
public:
    explicit ItemListParameter(std::string list)
        : FAudioParam(NodeConstructorContext{}, BaseSettings::all), items(std::move(list)) {}
    // The view points into items, so it holds only while this parameter lives and the list is left
    // alone.
    std::string_view getStringValue(int id) const override {
        return id == ids::itemList ? std::string_view(items) : std::string_view();
    }
    // Bypasses commit and its changed mark as well as the clamping of the value, so even NaN or an
    // index past the end reaches propagate.
    void setOutput(float value) {
        output_ = value;
        propagate();
    }
    std::string items;
};

// Fails in the numeric setter, which is the call a plain target receives in a push.
class ThrowingNode : public kestrane::core::nodes::FAudioNode {
public:
    int setParameter(int, float) override { throw std::runtime_error("refused"); }
};

TEST(ParameterBase, AttributeNamesMapToIds) {
    const FAudioParam parameter;
    // The ids are written out as numbers, so renumbering one fails here instead of passing
    // unnoticed. Names without an id map to -1.
    const std::pair<std::string_view, int> table[] = {{attributes::name, 0},
                                                      {attributes::value, 1},
                                                      {attributes::defaultValue, 100},
                                                      {attributes::exposed, 101},
                                                      {attributes::minimum, 102},
                                                      {attributes::maximum, 103},
                                                      {attributes::outputMode, 104},
                                                      {attributes::displayType, 105},
                                                      {attributes::keep, 108},
                                                      {attributes::numericItems, 109},
                                                      {attributes::showValue, 110},
                                                      {attributes::showName, 111},
                                                      {attributes::text, 112},
                                                      {"mono", -1},
                                                      {"", -1}};
    for (const auto& [name, id] : table) {
        EXPECT_EQ(parameter.getParameterId(name), id) << name;
    }
    EXPECT_EQ(parameter.getParameterId("input"), 1) << "the graph reads exposed values through \"input\"";
    EXPECT_EQ(parameter.getTypeName(), "FAudioParameter");
    EXPECT_EQ(parameter.getVersion(), "1.0.0");
}

TEST(ParameterBase, RegistersItsVariablesOnlyWhenAsked) {
    const FAudioParam plain;
    const FAudioParam registered(NodeConstructorContext{}, BaseSettings::all);
    // Compared with an unregistered parameter, so only the 12 variables added by the settings flag
    // count, whatever else a parameter registers.
    EXPECT_EQ(registered.getVariables().size(), plain.getVariables().size() + 12);
    EXPECT_EQ(plain.getGraph(), nullptr);
    EXPECT_EQ(plain.getName(), "");
}

TEST(ParameterBase, SetterHandlesItsIdsAndMarksChanged) {
    FAudioParam parameter;
    // Ids that the numeric setter does not handle yield -1 and leave the parameter unmarked.
    EXPECT_EQ(parameter.setParameter(0, 1.0f), -1);
    EXPECT_EQ(parameter.setParameter(2, 1.0f), -1);
    EXPECT_FALSE(parameter.isChanged());
    for (const int id : {1, 100, 102, 103, 104, 105, 108, 109, 110, 111}) {
        // A new parameter for each id, because the mark would otherwise remain from the one
        // before. None of them has a graph, so setting the exposed flag, id 101, must work without
        // one.
        FAudioParam fresh;
        EXPECT_EQ(fresh.setParameter(id, 0.0f), id);
        EXPECT_TRUE(fresh.isChanged()) << id;
    }
}

TEST(ParameterBase, DefaultIsClampedIntoTheValue) {
    FAudioParam parameter;
    parameter.setParameter(ids::minimum, 0.0f);
    parameter.setParameter(ids::maximum, 1.0f);
    parameter.setParameter(ids::defaultValue, 5.0f);
    // The default itself is stored unclamped as 5; only the value taken from it is limited, to the
    // maximum of 1.
    EXPECT_EQ(parameter.getValueById(ids::defaultValue), 5.0f);
    EXPECT_EQ(parameter.getValueById(ids::value), 1.0f);
}

TEST(ParameterBase, NewBoundsReclampTheValue) {
    FAudioParam parameter;
    parameter.setParameter(ids::value, 1.0f);
    parameter.setParameter(ids::minimum, 2.0f);
    // Raising the minimum to 2 lifts the current value of 1 at once, with no commit needed.
    EXPECT_EQ(parameter.getValueById(ids::value), 2.0f);
    EXPECT_EQ(parameter.getValueById(ids::minimum), 2.0f);
    // A minimum above the maximum: values at or above the minimum take the maximum.
    parameter.setParameter(ids::maximum, 1.0f);
    // The minimum is checked first: 2 is not below 2, so the maximum applies and gives 1. Below, 0
    // is under the minimum, becomes 2 and stays there although that exceeds the maximum.
    EXPECT_EQ(parameter.getValueById(ids::value), 1.0f);
    parameter.setParameter(ids::value, 0.0f);
    EXPECT_EQ(parameter.getValueById(ids::value), 2.0f);
}

TEST(ParameterBase, ValuesById) {
    FAudioParam parameter;
    parameter.setParameter(ids::keep, 1.0f);
    parameter.setParameter(ids::outputMode, 9.7f);
    parameter.setParameter(ids::displayType, -2.9f);
    parameter.setParameter(ids::numericItems, 0.1f);
    parameter.setParameter(ids::showValue, 0.0f);
    EXPECT_EQ(parameter.getValueById(ids::keep), 0.0f) << "keep is not reported";
    // 9.7 is limited to the highest mode, 3. The display type is only truncated toward zero, so
    // -2.9 reads back as -2 and negative values are kept.
    EXPECT_EQ(parameter.getValueById(ids::outputMode), 3.0f);
    EXPECT_EQ(parameter.getValueById(ids::displayType), -2.0f);
    // Flags count as set for a nonzero number: 0.1 reads back as 1, where truncation would have
    // given 0.
    EXPECT_EQ(parameter.getValueById(ids::numericItems), 1.0f);
    EXPECT_EQ(parameter.getValueById(ids::showValue), 0.0f);
    EXPECT_EQ(parameter.getValueById(ids::showName), 1.0f);
    EXPECT_EQ(parameter.getValueById(ids::maximum), std::numeric_limits<float>::max());
    EXPECT_EQ(parameter.getValueById(ids::text), 0.0f);
}

TEST(ParameterBase, TextIsStoredWithoutMarkingChanged) {
    FAudioParam parameter;
    EXPECT_EQ(parameter.setParameterString(ids::value, "x"), -1);
    EXPECT_FALSE(parameter.hasText());
    // Only the text id accepts a string. Storing it leaves the mark alone, so a new label causes
    // no push at the next commit.
    EXPECT_EQ(parameter.setParameterString(ids::text, "Pitch"), ids::text);
    EXPECT_TRUE(parameter.hasText());
    EXPECT_EQ(parameter.getText(), "Pitch");
    EXPECT_FALSE(parameter.isChanged());
    EXPECT_EQ(parameter.getStringValue(ids::text), "");
}

TEST(ParameterBase, CommitPushesOnceOnlyWhenChanged) {
    RecordingNode node;
    FAudioParam parameter;
    parameter.addTarget(&node, 7);
    // A null target must be tolerated; the commits below run with it in the list.
    parameter.addTarget(nullptr, 8);
    parameter.addElementTarget(&node, 9, 2);
    // Adding targets does not mark the parameter, so this commit sends nothing.
    parameter.commit();
    EXPECT_TRUE(node.numbers.empty());
    parameter.setParameter(ids::value, 0.25f);
    parameter.commit();
    // The commit before has cleared the mark, so this one must not send the value again.
    parameter.commit();
    EXPECT_EQ(node.numbers, (Numbers{{7, 0.25f}}));
    // An element target receives its id, the element index and the value, here 9, 2 and 0.25.
    EXPECT_EQ(node.elements, (std::vector<std::tuple<int, int, float>>{{9, 2, 0.25f}}));
    EXPECT_EQ(node.getLinkedParameters().size(), 1u) << "a target links its parameter";
    EXPECT_EQ(node.getLinkedElementParameters().size(), 1u);
}

TEST(ParameterBase, FailedCommitClearsTheMarkAndPropagates) {
    ThrowingNode refusing;
    RecordingNode later;
    FAudioParam parameter;
    parameter.addTarget(&refusing, 1);
    parameter.addTarget(&later, 1);
    // Makes commit push although no value was set.
    parameter.markChanged();
    // Targets are served in the order they were added, so the exception from the first ends the
    // push before the second gets anything. The mark is cleared all the same, so a later commit
    // does not retry by itself.
    EXPECT_THROW(parameter.commit(), std::runtime_error);
    EXPECT_FALSE(parameter.isChanged());
    EXPECT_TRUE(later.numbers.empty());
}

TEST(ParameterBase, TextListModePushesTheItemAtTheTruncatedOutput) {
    struct Case {
        const char* items;
        float output;
        const char* sent;  // null: nothing sent
    };
    // The output is truncated toward zero to give the index: 1.9 picks item 1, and -0.5 becomes 0
    // and still picks the first. -1 and 3 fall outside the three items, an empty item between two
    // bars is skipped, and NaN gives no index; in these cases no text is sent.
    const Case cases[] = {{"low|mid|high", 1.9f, "mid"},
                          {"low|mid|high", -0.5f, "low"},
                          {"low|mid|high", -1.0f, nullptr},
                          {"low|mid|high", 3.0f, nullptr},
                          {"low||high", 1.0f, nullptr},
                          {"", 0.0f, nullptr},
                          {"low|mid|high", std::numeric_limits<float>::quiet_NaN(), nullptr}};
    for (const Case& c : cases) {
        RecordingNode node;
        ItemListParameter parameter(c.items);
        // Mode 2 selects the item list for plain targets.
        parameter.setParameter(ids::outputMode, 2.0f);
        parameter.addTarget(&node, 4);
        parameter.addElementTarget(&node, 5, 1);
        parameter.setOutput(c.output);
        const Texts expected = c.sent ? Texts{{4, c.sent}} : Texts{};
        EXPECT_EQ(node.texts, expected) << c.items << " at " << c.output;
        EXPECT_TRUE(node.numbers.empty());
        ASSERT_EQ(node.elements.size(), 1u) << "element targets always get the number";
    }
}

TEST(ParameterBase, NumericItemsAreSentAsNumbers) {
    RecordingNode node;
    ItemListParameter parameter("1.5|abc| +2e1x");
    parameter.setParameter(ids::outputMode, 2.0f);
    parameter.setParameter(ids::numericItems, 1.0f);
    parameter.addTarget(&node, 4);
    for (const float output : {0.0f, 1.0f, 2.0f}) {
        parameter.setOutput(output);
    }
    // Parsing takes the longest number at the start of an item: leading space and a plus sign are
    // accepted, and 2e1 gives 20 with the trailing x ignored. An item without a number is still
    // sent, as 0.
    EXPECT_EQ(node.numbers, (Numbers{{4, 1.5f}, {4, 0.0f}, {4, 20.0f}}));
}

TEST(ParameterBase, ExposeChangesAreQueuedToTheGraph) {
    AudioGraph graph;
    FAudioParam parameter(contextFor(&graph), BaseSettings::all);
    // Named first, because the queued operation identifies the parameter by its name.
    parameter.setName("pitch");
    parameter.setParameter(ids::exposed, 1.0f);
    parameter.setParameter(ids::exposed, 0.0f);
    ParameterOperation operation;
    ASSERT_TRUE(graph.popParameterOperation(operation));
    EXPECT_EQ(operation.parameterName, "pitch");
    EXPECT_EQ(operation.kind, ParameterOperation::Expose);
    // Both changes are kept in order: setting the flag back does not cancel the earlier operation.
    ASSERT_TRUE(graph.popParameterOperation(operation));
    EXPECT_EQ(operation.kind, ParameterOperation::Hide);
    EXPECT_FALSE(graph.popParameterOperation(operation));
    EXPECT_EQ(parameter.getValueById(ids::exposed), 0.0f);
}

TEST(ParameterBase, UnlinkedMeansNoTargetsAndNotKept) {
    auto node = std::make_unique<RecordingNode>();
    FAudioParam parameter;
    EXPECT_TRUE(parameter.isUnlinked());
    parameter.addElementTarget(node.get(), 1, 0);
    EXPECT_FALSE(parameter.isUnlinked());
    // Destroying the node removes the target on its side, so the parameter becomes unlinked
    // without any call on it.
    node.reset();
    EXPECT_TRUE(parameter.isUnlinked());
    // Keep makes a parameter without targets count as linked. As getValueById does not report
    // keep, this is where its effect shows.
    parameter.setParameter(ids::keep, 1.0f);
    EXPECT_FALSE(parameter.isUnlinked());
}

TEST(ParameterBase, UnlinkDropsEveryTargetOfThatNode) {
    auto first = std::make_unique<RecordingNode>();
    RecordingNode second;
    FAudioParam parameter;
    parameter.addTarget(first.get(), 1);
    parameter.addTarget(&second, 1);
    // The entries of the first node now surround that of the second, so the removal has to drop
    // places 0 and 2 and spare the one between.
    parameter.addTarget(first.get(), 2);
    first.reset();
    // Must be an ASSERT, since the next line reads element 0.
    ASSERT_EQ(parameter.getTargets().size(), 1u);
    EXPECT_EQ(parameter.getTargets()[0].node, &second);
}

}  // namespace parameter_base_test
