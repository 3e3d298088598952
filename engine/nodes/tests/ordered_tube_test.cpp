/*
 * Checks that ordered tubes keep their children sorted by order number, and when they do so.
 * Changing an order raises a flag on the shared graph; the next AudioBuffer pass through a root
 * tube sorts the tree and lowers the flag again. The tests therefore build a tree, run one small
 * block and compare the children's names or addresses with the expected sequence. Each graph is
 * declared before the tubes that point to it, so it is destroyed after them.
 */
#include "ChainTestNodes.hpp"

#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/nodes/structure/FAudioNodeOrderedTube.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using kestrane::core::AudioBuffer;
using kestrane::core::AudioGraph;
using kestrane::core::nodes::FAudioNodeOrderedTube;
using kestrane::core::nodes::FAudioNodeWithChildren;
using kestrane::core::nodes::NodeConstructorContext;
namespace names = kestrane::core::nodes::names;

namespace ordered_tube_test {

// The context stores only the graph's address, so the graph must outlive every node built from it.
NodeConstructorContext contextOf(AudioGraph& graph) {
    NodeConstructorContext context;
    context.graph = &graph;
    return context;
}

// Returns a raw pointer meant to be handed straight to addChild, whose container then owns the
// tube. Setting an order other than the initial -1 also raises the graph's flag, so building a
// tree already requests a sort.
FAudioNodeOrderedTube* orderedTube(AudioGraph& graph, const std::string& name, int order) {
    auto* tube = new FAudioNodeOrderedTube(contextOf(graph));
    tube->setName(name);
    tube->setParameter(FAudioNodeOrderedTube::orderId, static_cast<float>(order));
    return tube;
}

std::vector<std::string> namesOf(const FAudioNodeWithChildren& container) {
    std::vector<std::string> names;
    for (const auto& child : container.getChildren()) {
        names.push_back(child->getName());
    }
    return names;
}

// Runs process with an AudioBuffer, the entry point that sorts; processMono does not. The samples
// live on the stack, so the buffer is valid only during this call.
void processOneMonoBlock(FAudioNodeOrderedTube& tube) {
    float samples[4] = {};
    AudioBuffer buffer;
    buffer.channelCount = 1;
    buffer.frameCount = 4;
    buffer.channels[0] = samples;
    tube.process(buffer);
}

TEST(OrderedTube, Identity) {
    FAudioNodeOrderedTube tube;
    EXPECT_EQ(tube.getTypeName(), "FAudioNodeOrderedTube");
    EXPECT_EQ(tube.getVersion(), "1.0.1");
    // -1 is the order of a tube that has not been given one.
    EXPECT_EQ(tube.getOrder(), -1);
    EXPECT_EQ(tube.getParameterId(names::tubeOrder), FAudioNodeOrderedTube::orderId);
    EXPECT_EQ(tube.getParameterId("enabled"), 0);
    EXPECT_EQ(tube.getParameterId("overlap"), -1);
    EXPECT_EQ(tube.setParameter(3, 1.0f), -1);
}

TEST(OrderedTube, OrderIsTruncatedLimitedAndRaisesTheFlagOnlyWhenItChanges) {
    AudioGraph graph;
    FAudioNodeOrderedTube tube(contextOf(graph));
    struct Case {
        float value;
        int order;
        bool raises;
    };
    // The same tube goes through all the cases, so each starts from the order the previous one
    // left. 5.9 is cut to 5, after which 5.4 changes nothing and raises nothing; 2000 is limited
    // to 1024, so 3000 is no change either; -7 is limited to -1, and NAN leaves it there.
    for (const Case& c :
         {Case{5.9f, 5, true}, Case{5.0f, 5, false}, Case{5.4f, 5, false}, Case{2000.0f, 1024, true},
          Case{3000.0f, 1024, false}, Case{-7.0f, -1, true}, Case{NAN, -1, false}, Case{0.0f, 0, true}}) {
        // Lowered before each case, so the flag afterwards tells only about that one change.
        graph.setOrderChanged(false);
        EXPECT_EQ(tube.setParameter(FAudioNodeOrderedTube::orderId, c.value), FAudioNodeOrderedTube::orderId);
        EXPECT_EQ(tube.getOrder(), c.order) << c.value;
        EXPECT_EQ(graph.isOrderChanged(), c.raises) << c.value;
    }
}

TEST(OrderedTube, SortsOrderedChildrenAroundOthersAfterAnOrderChange) {
    AudioGraph graph;
    FAudioNodeOrderedTube root(contextOf(graph));
    root.addChild(orderedTube(graph, "three", 3), -1);
    auto* plain = new AffineNode(1.0f, 0.0f);
    plain->setName("plain");
    root.addChild(plain, -1);
    root.addChild(orderedTube(graph, "one", 1), -1);
    root.addChild(orderedTube(graph, "two", 2), -1);
    // The flag is up already, so the unchanged list after processMono is due to the entry point
    // and not to a missing request.
    ASSERT_TRUE(graph.isOrderChanged());

    float samples[2] = {};
    root.processMono(samples, 2);
    EXPECT_EQ(namesOf(root), (std::vector<std::string>{"three", "plain", "one", "two"}));

    processOneMonoBlock(root);
    // The plain node has no order and keeps its slot, index 1; the ordered tubes are spread over
    // the remaining slots 0, 2 and 3 by ascending order.
    EXPECT_EQ(namesOf(root), (std::vector<std::string>{"one", "plain", "two", "three"}));
    EXPECT_FALSE(graph.isOrderChanged());
    // One call from each pass: the pass that sorts still processes its children.
    EXPECT_EQ(plain->calls, 2);
}

TEST(OrderedTube, LeavesTheListAloneWhileTheFlagIsDown) {
    AudioGraph graph;
    FAudioNodeOrderedTube root(contextOf(graph));
    root.addChild(orderedTube(graph, "late", 9), -1);
    root.addChild(orderedTube(graph, "early", 1), -1);
    // Building the tubes raised the flag, so it has to be lowered by hand to show that 9 before 1
    // then stays as it is.
    graph.setOrderChanged(false);
    processOneMonoBlock(root);
    EXPECT_EQ(namesOf(root), (std::vector<std::string>{"late", "early"}));
}

TEST(OrderedTube, NestedOrderedTubesAreSortedInTheSamePass) {
    AudioGraph graph;
    FAudioNodeOrderedTube root(contextOf(graph));
    FAudioNodeOrderedTube* outer = orderedTube(graph, "outer", 2);
    // The pointer to the outer tube stays usable after root takes it over, because root keeps that
    // same object alive.
    outer->addChild(orderedTube(graph, "inner-b", 8), -1);
    outer->addChild(orderedTube(graph, "inner-a", 4), -1);
    root.addChild(outer, -1);
    root.addChild(orderedTube(graph, "first", 1), -1);
    processOneMonoBlock(root);
    EXPECT_EQ(namesOf(root), (std::vector<std::string>{"first", "outer"}));
    // One flag serves the whole graph, so the inner level must be sorted before it is lowered;
    // otherwise these children would stay unsorted until some later order change.
    EXPECT_EQ(namesOf(*outer), (std::vector<std::string>{"inner-a", "inner-b"}));
    EXPECT_FALSE(graph.isOrderChanged());
}

TEST(OrderedTube, WithoutAGraphNothingIsSorted) {
    FAudioNodeOrderedTube root;
    root.addChild(new FAudioNodeOrderedTube(), -1);
    auto* second = new FAudioNodeOrderedTube();
    root.addChild(second, -1);
    EXPECT_EQ(second->setParameter(FAudioNodeOrderedTube::orderId, -1.0f), FAudioNodeOrderedTube::orderId);
    EXPECT_EQ(root.getChildren()[0]->getName(), "");
    processOneMonoBlock(root);
    // These tubes have no names, so the child is identified by its address.
    EXPECT_EQ(root.getChildren()[1].get(), second);
}

}  // namespace ordered_tube_test
