/*
 * Exercises the child containers of the audio graph: the general one, the spectral one and the two
 * with designated places A, B and C. Tests build small trees of probe nodes, change them by
 * adding, inserting, removing or swapping, then compare child names in order or read a list into
 * which probes write their names when destroyed. A node passed as a raw pointer belongs to the
 * container once accepted, so tests keep such pointers only to compare or pass back. A refused
 * node stays with the caller, and refusals are matched by exact message through expectGraphError.
 */
#include "ContainerTestNodes.hpp"

#include "kestrane/core/Exceptions.hpp"
#include "kestrane/graph/ContainerMessages.hpp"
#include "kestrane/graph/FAudioNodeWithChildren.hpp"
#include "kestrane/graph/FAudioNodeWithChildrenNodeFFT.hpp"
#include "kestrane/graph/FAudioNodeWithChildrenSetAB.hpp"
#include "kestrane/graph/FAudioNodeWithChildrenSetABC.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kestrane::core::nodes;
using kestrane::exceptions::AudioGraphException;
namespace messages = kestrane::core::nodes::containermessages;

namespace containers_test {

// Lists direct children only, in container order; a nested container appears under its own name
// and its children do not.
std::vector<std::string> namesOf(const FAudioNodeWithChildren& container) {
    std::vector<std::string> names;
    for (const auto& child : container.getChildren()) {
        names.push_back(child->getName());
    }
    return names;
}

// Runs the action and expects an AudioGraphException carrying the message.
void expectGraphError(const std::function<void()>& action, const char* message) {
    // ADD_FAILURE records the missing exception without throwing, so the rest of the test still
    // runs. Exceptions of another type are not caught here and reach the test framework, which
    // fails the test.
    try {
        action();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const AudioGraphException& error) {
        // EXPECT_STREQ compares the characters; comparing the two pointers would depend on where
        // the text is stored.
        EXPECT_STREQ(error.what(), message);
    }
}

// Used by the removal test: a non-null node of this type gets the same cannotRemove error as null,
// while an ordinary probe outside the tree only yields false.
class NamelessTypeNode : public FAudioNode {
public:
    std::string_view getTypeName() const override { return ""; }
};

TEST(Containers, TypeNamesAndVersions) {
    struct Case {
        std::unique_ptr<FAudioNode> node;
        const char* type;
        const char* version;
    };
    Case cases[] = {{std::make_unique<FAudioNodeWithChildren>(), "FAudioNodeWithChildren", "1.1.0"},
                    {std::make_unique<FAudioNodeWithChildrenNode>(), "FAudioNodeWithChildrenNode", "1.1.0"},
                    {std::make_unique<FAudioNodeWithChildrenNodeFFT>(), "FAudioNodeWithChildrenNodeFFT", "1.0.0"},
                    {std::make_unique<FAudioNodeWithChildrenSetAB>(), "FAudioNodeWithChildrenSetAB", "1.0.0"},
                    {std::make_unique<FAudioNodeWithChildrenSetABC>(), "FAudioNodeWithChildrenSetABC", "1.0.0"}};
    // Bound by reference because a Case owns its node through a unique_ptr and cannot be copied.
    for (const Case& c : cases) {
        EXPECT_EQ(c.node->getTypeName(), c.type);
        EXPECT_EQ(c.node->getVersion(), c.version) << c.type;
        // The containers are new and empty, so true here says that the type can hold children, not
        // that it holds some now.
        EXPECT_TRUE(c.node->hasChildren()) << c.type;
    }
}

TEST(Containers, InsertTakesThePositionOrAppends) {
    struct Case {
        int position;
        std::vector<std::string> expected;
    };
    // With two children present, 0 and 1 put the new node before the one at that index, while 2
    // equals the count and appends. Positions outside the range, such as -1 and 7, append as well
    // instead of throwing.
    for (const Case& c : {Case{0, {"new", "a", "b"}}, Case{1, {"a", "new", "b"}}, Case{2, {"a", "b", "new"}},
                          Case{-1, {"a", "b", "new"}}, Case{7, {"a", "b", "new"}}}) {
        FAudioNodeWithChildren container;
        container.addChild(new ProbeNode("a"), -1);
        container.addChild(new ProbeNode("b"), -1);
        container.insertChild(std::make_shared<ProbeNode>("new"), c.position);
        EXPECT_EQ(namesOf(container), c.expected) << c.position;
    }
}

TEST(Containers, AddingNullThrowsAndChangesNothing) {
    FAudioNodeWithChildren container;
    container.addChild(new ProbeNode("a"), -1);
    // Position 0 is valid, so the error comes from the null child alone; the count of 1 afterwards
    // shows that no empty entry was stored.
    expectGraphError([&] { container.addChild(nullptr, 0); }, messages::nullChild);
    EXPECT_EQ(container.getChildCount(), 1u);
}

TEST(Containers, RemoveFindsGrandchildrenAndDestroysTheLastOwner) {
    // Declared before the root so that it outlives it: the probe named first is still in the tree
    // at the end and writes its name here when the root goes.
    std::vector<std::string> destroyed;
    FAudioNodeWithChildren root;
    auto* inner = new FAudioNodeWithChildren();
    auto* grandchild = new ProbeNode("grandchild", &destroyed);
    root.addChild(new ProbeNode("first", &destroyed), -1);
    root.addChild(inner, -1);
    inner->addChild(grandchild, -1);

    // The root does not hold this node directly, so the removal has to descend into the inner
    // container. That container was the last owner, which makes the raw pointer dangling from here
    // on.
    EXPECT_TRUE(root.removeChild(grandchild));
    EXPECT_EQ(destroyed, std::vector<std::string>{"grandchild"});
    EXPECT_EQ(inner->getChildCount(), 0u);

    ProbeNode stranger("stranger");
    // A node outside the tree is a normal negative answer, not an error. The root itself is also
    // not found, since the search covers descendants only.
    EXPECT_FALSE(root.removeChild(&stranger));
    EXPECT_FALSE(root.removeChild(&root));
    expectGraphError([&] { root.removeChild(nullptr); }, messages::cannotRemove);
    NamelessTypeNode nameless;
    expectGraphError([&] { root.removeChild(&nameless); }, messages::cannotRemove);
}

TEST(Containers, RemoveDropsEveryEntryOfTheNodeButSparesOtherOwners) {
    std::vector<std::string> destroyed;
    FAudioNodeWithChildren container;
    auto shared = std::make_shared<ProbeNode>("twice", &destroyed);
    container.insertChild(shared, -1);
    container.addChild(new ProbeNode("other"), -1);
    // The same node now has two entries, at places 0 and 2, around the other child; one removal
    // has to drop both.
    container.insertChild(shared, -1);
    EXPECT_TRUE(container.removeChild(shared.get()));
    EXPECT_EQ(namesOf(container), std::vector<std::string>{"other"});
    // The test's own shared pointer still owns the node. Only after the reset below does the last
    // owner go and the name get recorded.
    EXPECT_TRUE(destroyed.empty());
    shared.reset();
    EXPECT_EQ(destroyed, std::vector<std::string>{"twice"});
}

TEST(Containers, FindSearchesDepthFirstInPreOrder) {
    FAudioNodeWithChildren root;
    auto* first = new FAudioNodeWithChildren();
    first->setName("first");
    auto* deep = new ProbeNode("target");
    first->addChild(deep, -1);
    auto* second = new ProbeNode("target");
    root.addChild(first, -1);
    root.addChild(second, -1);

    // The search goes through the whole subtree of the first child before it looks at the second,
    // so the nested target wins although the other one is closer to the root. A level-by-level
    // search would return the second node.
    EXPECT_EQ(root.findChild("target", true), deep);
    EXPECT_EQ(root.findChild("target", false), second);
    EXPECT_EQ(root.findChild("first", false), first);
    EXPECT_EQ(root.findChild("missing", true), nullptr);
}

TEST(Containers, SwapExchangesDirectChildrenOnly) {
    FAudioNodeWithChildren root;
    auto* a = new ProbeNode("a");
    auto* b = new ProbeNode("b");
    auto* inner = new FAudioNodeWithChildren();
    inner->setName("inner");
    auto* nested = new ProbeNode("nested");
    inner->addChild(nested, -1);
    root.addChild(a, -1);
    root.addChild(inner, -1);
    root.addChild(b, -1);

    // Places 0 and 2 trade nodes and the inner container keeps place 1.
    root.swapChildren(a, b);
    EXPECT_EQ(namesOf(root), (std::vector<std::string>{"b", "inner", "a"}));
    // Swapping a node with itself is allowed and changes nothing.
    root.swapChildren(a, a);
    EXPECT_EQ(namesOf(root), (std::vector<std::string>{"b", "inner", "a"}));
    // The nested node is a grandchild of the root, and swapping, unlike removal, does not search
    // below direct children. The order checked at the end shows that refused swaps move nothing.
    expectGraphError([&] { root.swapChildren(a, nested); }, messages::cannotSwap);
    expectGraphError([&] { root.swapChildren(nullptr, a); }, messages::cannotSwap);
    EXPECT_EQ(namesOf(root), (std::vector<std::string>{"b", "inner", "a"}));
}

TEST(Containers, IndexOfDirectChildren) {
    FAudioNodeWithChildren container;
    auto* a = new ProbeNode("a");
    auto* b = new ProbeNode("b");
    container.addChild(a, -1);
    container.addChild(b, -1);
    EXPECT_EQ(container.indexOfChild(a), 0);
    EXPECT_EQ(container.indexOfChild(b), 1);
    ProbeNode stranger("stranger");
    // Unlike removeChild, which returns false for an unknown node, the index lookup throws, and
    // null gets the same message.
    expectGraphError([&] { container.indexOfChild(&stranger); }, messages::notAChild);
    expectGraphError([&] { container.indexOfChild(nullptr); }, messages::notAChild);
}

TEST(Containers, BlockSizeReachesEnabledChildrenOnly) {
    FAudioNodeWithChildren container;
    auto* on = new ProbeNode("on");
    auto* off = new ProbeNode("off");
    // Setting parameter 0 to zero disables this child. It must happen before setBlockSize, which
    // skips nodes that are disabled at the time of the call.
    off->setParameter(0, 0.0f);
    container.addChild(on, -1);
    container.addChild(off, -1);
    container.setBlockSize(512);
    EXPECT_EQ(on->blockSize, 512u);
    EXPECT_EQ(off->blockSize, 0u);
}

TEST(Containers, DestructionReleasesChildrenFirstToLast) {
    std::vector<std::string> destroyed;
    {
        FAudioNodeWithChildren container;
        for (const char* name : {"one", "two", "three"}) {
            container.addChild(new ProbeNode(name, &destroyed), -1);
        }
    }
    // The list can be read because the inner scope has already ended the container. The order is a
    // rule of its own: the standard does not promise one for the elements of a destroyed
    // std::vector.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(SpectralContainer, TakesOnlySpectralNodesAndAlwaysAppends) {
    FAudioNodeWithChildrenNodeFFT container;
    container.addChild(new SpectralProbe("a"), -1);
    // The position is ignored here: asking for 0 still puts the node second, where the general
    // container would put it first.
    container.addChild(new SpectralProbe("new"), 0);
    EXPECT_EQ(namesOf(container), (std::vector<std::string>{"a", "new"}));

    // A stack node may be offered only because the refusal leaves ownership with the caller; a
    // container that accepted it would later try to delete it.
    ProbeNode plain("plain");
    expectGraphError([&] { container.addChild(&plain, -1); }, messages::nonSpectralChild);
    expectGraphError([&] { container.addChild(nullptr, -1); }, messages::nullChild);
    EXPECT_EQ(container.getChildCount(), 2u);
}

TEST(SpectralContainer, RemovesSpectralNodesAndRefusesOthersWithoutSearching) {
    FAudioNodeWithChildrenNodeFFT container;
    auto* spectral = new SpectralProbe("a");
    container.addChild(spectral, -1);
    ProbeNode plain("plain");
    // A non-spectral node simply yields false, while null remains an error as in the general
    // container.
    EXPECT_FALSE(container.removeChild(&plain));
    expectGraphError([&] { container.removeChild(nullptr); }, messages::cannotRemove);
    EXPECT_TRUE(container.removeChild(spectral));
    EXPECT_EQ(container.getChildCount(), 0u);
}

TEST(SpectralNode, PassesSamplesAsAPlainNodeAndHasNoOutputValues) {
    SpectralProbe node("s");
    // Starts at a value other than -1 so that the write by getOutputValue is visible. The status
    // pointer may also be null.
    int status = 5;
    EXPECT_EQ(node.getOutputValue(3, &status), 0.0f);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(node.getOutputValue(3, nullptr), 0.0f);

    std::vector<float> mono{0.25f, -0.5f};
    node.processMono(mono.data(), mono.size());
    EXPECT_EQ(mono, (std::vector<float>{0.25f, -0.5f}));
    std::vector<float> left{0.5f, 1.0f};
    std::vector<float> right{0.0f, 1.0f};
    // Both channels end up with their average: (0.5 + 0.0) / 2 = 0.25 for the first frame and (1.0
    // + 1.0) / 2 = 1.0 for the second.
    node.processStereo(left.data(), right.data(), 2);
    EXPECT_EQ(left, (std::vector<float>{0.25f, 1.0f}));
    EXPECT_EQ(right, left);
}

// One step of filling a designated-child container: the position given and the failure expected
// (null: the child is accepted as the next designated child).
struct AddStep {
    // -1 asks for the next free place; 0, 1 and 2 name A, B and C.
    int position;
    const char* failure;
};

// Offers a new child for each step, then checks that the n-th accepted child sits in the n-th
// designated place and that the places left over are null. With a single accepted child, A must be
// that child and B must be null.
template <class Container>
void runAddSteps(const std::vector<AddStep>& steps) {
    Container container;
    std::vector<FAudioNode*> accepted;
    for (const AddStep& step : steps) {
        auto* child = new ProbeNode("child");
        if (step.failure == nullptr) {
            container.addChild(child, step.position);
            accepted.push_back(child);
        } else {
            expectGraphError([&] { container.addChild(child, step.position); }, step.failure);
            // The container refused the child and does not own it, so it is freed here.
            delete child;
        }
        // Checked after every step, so a refused child that was stored anyway is noticed at once.
        // ASSERT_EQ leaves only this helper, not the calling test.
        ASSERT_EQ(container.getChildCount(), accepted.size());
    }
    std::vector<FAudioNode*> designated{container.getChildA(), container.getChildB()};
    // Keeps getChildC from being compiled for the other container type.
    if constexpr (std::is_same_v<Container, FAudioNodeWithChildrenSetABC>) {
        designated.push_back(container.getChildC());
    }
    for (std::size_t place = 0; place < designated.size(); ++place) {
        EXPECT_EQ(designated[place], place < accepted.size() ? accepted[place] : nullptr) << place;
    }
}

TEST(DesignatedChildren, SetABFillsAThenBAndRefusesTheRest) {
    runAddSteps<FAudioNodeWithChildrenSetAB>({{-1, nullptr}, {-1, nullptr}, {-1, messages::noFreeDesignatedPlace}});
    // An explicit position must equal the number of places already filled: 1 is refused while A is
    // free and accepted once A is taken.
    runAddSteps<FAudioNodeWithChildrenSetAB>({{1, messages::designatedPositionMismatch}, {0, nullptr}, {1, nullptr}});
    // A position beyond the last place is reported as too large, however many places are filled. A
    // position that exists but is not the next one, such as 0 when A is taken, is a mismatch.
    runAddSteps<FAudioNodeWithChildrenSetAB>({{2, messages::designatedPositionTooLarge},
                                              {0, nullptr},
                                              {0, messages::designatedPositionMismatch},
                                              {2, messages::designatedPositionTooLarge}});
}

TEST(DesignatedChildren, SetABCFillsAThenBThenC) {
    runAddSteps<FAudioNodeWithChildrenSetABC>(
        {{-1, nullptr}, {-1, nullptr}, {-1, nullptr}, {-1, messages::noFreeDesignatedPlace}});
    runAddSteps<FAudioNodeWithChildrenSetABC>({{0, nullptr},
                                               {1, nullptr},
                                               {1, messages::designatedPositionMismatch},
                                               {2, nullptr},
                                               {3, messages::designatedPositionTooLarge}});
    // Position 2 does exist here, so it is a mismatch with A and B still free, not too large.
    runAddSteps<FAudioNodeWithChildrenSetABC>({{2, messages::designatedPositionMismatch}});
}

TEST(DesignatedChildren, NullIsRefusedByAddAndIgnoredBySetters) {
    FAudioNodeWithChildrenSetABC container;
    expectGraphError([&] { container.addChild(nullptr, -1); }, messages::nullChild);
    // The setters skip null silently where addChild throws, and they add no entry to the child
    // list.
    container.setChildA(nullptr);
    container.setChildC(nullptr);
    EXPECT_EQ(container.getChildCount(), 0u);
    EXPECT_EQ(container.getChildA(), nullptr);
}

TEST(DesignatedChildren, SettersAppendWithoutChecks) {
    FAudioNodeWithChildrenSetABC container;
    auto* c = new ProbeNode("c");
    auto* a = new ProbeNode("a");
    container.setChildC(c);
    container.setChildA(a);
    // The child list follows the order of the calls, not the places: C sits at index 0 and A at
    // index 1, with B unset. An index in the list therefore says nothing about the designated
    // place.
    EXPECT_EQ(namesOf(container), (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(container.getChildA(), a);
    EXPECT_EQ(container.getChildB(), nullptr);
    EXPECT_EQ(container.getChildC(), c);
}

}  // namespace containers_test
