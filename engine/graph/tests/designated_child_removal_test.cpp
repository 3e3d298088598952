#include "ContainerTestNodes.hpp"

#include "kestrane/graph/FAudioNodeWithChildrenSetAB.hpp"
#include "kestrane/graph/FAudioNodeWithChildrenSetABC.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrane::core::nodes;

namespace designated_child_removal_test {

// A two-input node in the way the mixes use their designated children: it runs A and B when set.
class TwoInputMix : public FAudioNodeWithChildrenSetAB {
public:
    void processMono(float* samples, std::size_t frames) noexcept override {
        for (FAudioNode* input : {getChildA(), getChildB()}) {
            if (input != nullptr && input->isEnabled()) {
                input->processMono(samples, frames);
            }
        }
    }
};

// A live edit that removes a designated child (directly or through the root's recursive removal)
// must leave no pointer to the destroyed node; the sanitizer run turns a stale one into a failure.
TEST(DesignatedChildRemoval, RemovedChildStopsBeingDesignated) {
    std::vector<std::string> destroyed;
    FAudioNodeWithChildren root;
    auto* mix = new TwoInputMix();
    root.addChild(mix, -1);
    auto* a = new ProbeNode("a", &destroyed);
    auto* b = new ProbeNode("b", &destroyed);
    mix->addChild(a, -1);
    mix->addChild(b, -1);

    ASSERT_TRUE(root.removeChild(a));
    EXPECT_EQ(destroyed, std::vector<std::string>{"a"});
    EXPECT_EQ(mix->getChildA(), nullptr);
    EXPECT_EQ(mix->getChildB(), b);
    float samples[4] = {};
    mix->processMono(samples, 4);

    ASSERT_TRUE(mix->removeChild(b));
    EXPECT_EQ(mix->getChildB(), nullptr);
    mix->processMono(samples, 4);
}

TEST(DesignatedChildRemoval, SwappedChildrenStayDesignatedAndCanBeRemoved) {
    FAudioNodeWithChildrenSetABC container;
    auto* a = new ProbeNode("a");
    auto* b = new ProbeNode("b");
    auto* c = new ProbeNode("c");
    container.addChild(a, -1);
    container.addChild(b, -1);
    container.addChild(c, -1);
    container.swapChildren(a, c);
    EXPECT_EQ(container.getChildA(), a);
    EXPECT_EQ(container.getChildC(), c);

    ASSERT_TRUE(container.removeChild(c));
    EXPECT_EQ(container.getChildC(), nullptr);
    EXPECT_EQ(container.getChildA(), a);
    EXPECT_EQ(container.getChildB(), b);
    EXPECT_EQ(container.indexOfChild(a), 1);
}

}  // namespace designated_child_removal_test
