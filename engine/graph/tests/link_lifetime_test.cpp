// Parameters and the nodes they drive point at each other; destroying either side first must leave no
// dangling pointer on the other (run under AddressSanitizer to see it).
#include "kestrane/testing/RecordingNode.hpp"

#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/FAudioParam.hpp"

#include <gtest/gtest.h>

#include <memory>

using kestrane::core::parameters::FAudioParam;
namespace ids = kestrane::core::parameters::baseids;

TEST(LinkLifetime, NodeDestroyedFirst) {
    auto parameter = std::make_unique<FAudioParam>();
    auto node = std::make_unique<RecordingNode>();
    parameter->addTarget(node.get(), 2);
    parameter->addTarget(node.get(), 3);
    // Two plain links and one element link lead to the same node, so destroying it once has to
    // clear entries from both target lists.
    parameter->addElementTarget(node.get(), 4, 1);
    node.reset();
    EXPECT_TRUE(parameter->getTargets().empty());
    EXPECT_TRUE(parameter->getElementTargets().empty());
    // Marks the parameter as changed; without this the commit would push nothing and could not
    // touch a leftover target.
    parameter->setParameter(ids::value, 1.0f);
    parameter->commit();  // would reach the destroyed node if a target were left
}

TEST(LinkLifetime, ParameterDestroyedFirst) {
    auto node = std::make_unique<RecordingNode>();
    auto parameter = std::make_unique<FAudioParam>();
    parameter->addTarget(node.get(), 2);
    parameter->addElementTarget(node.get(), 4, 1);
    parameter.reset();
    EXPECT_TRUE(node->getLinkedParameters().empty());
    EXPECT_TRUE(node->getLinkedElementParameters().empty());
    // Destroys the node after its parameter, so a link left behind would be followed into freed
    // memory here.
    node.reset();
}

TEST(LinkLifetime, ParameterDrivingAParameterEitherOrder) {
    for (const bool driverFirst : {true, false}) {
        auto driver = std::make_unique<FAudioParam>();
        auto driven = std::make_unique<FAudioParam>();
        // Declared last, so it is destroyed first in each round, while a surviving driven
        // parameter still targets it.
        RecordingNode node;
        driver->addTarget(driven.get(), ids::value);
        driven->addTarget(&node, 1);
        if (driverFirst) {
            driver.reset();
            EXPECT_TRUE(driven->getLinkedParameters().empty());
        } else {
            // The driven parameter sits in the middle: it has to leave the driver's targets and
            // also drop its own link to the node.
            driven.reset();
            EXPECT_TRUE(driver->getTargets().empty());
            driver->markChanged();
            driver->commit();
        }
    }
}

TEST(LinkLifetime, ParameterTargetingItself) {
    auto parameter = std::make_unique<FAudioParam>();
    // The parameter is both driver and target, so both sides of the unlinking run within one
    // destruction. The test passes by finishing cleanly.
    parameter->addTarget(parameter.get(), 2);
    parameter.reset();
}

TEST(LinkLifetime, GraphDestroysTreeThenParametersWhateverTheLinks) {
    auto graph = std::make_unique<kestrane::core::AudioGraph>();
    graph->setRoot(std::make_unique<RecordingNode>());
    auto first = std::make_unique<FAudioParam>();
    auto second = std::make_unique<FAudioParam>();
    // Links are made by address before the parameters move into the graph. Moving a unique_ptr
    // passes on ownership and leaves the object where it is, so the links stay valid.
    first->addTarget(graph->getRoot(), 1);
    first->addTarget(second.get(), 1);
    second->addTarget(first.get(), 1);  // a cycle between parameters
    second->addElementTarget(graph->getRoot(), 2, 0);
    graph->addParameter(std::move(first));
    graph->addParameter(std::move(second));
    graph.reset();
}
