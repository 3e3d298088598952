/*
 * Checks the behaviour that nodes inherit from FAudioNode: settings addressed by name and id, the
 * routing of a block to the mono operation, and links to parameters. Small subclasses override
 * single operations to record what the base passes on, or declare extra settings to test id
 * clashes. A setter answers with the id it handled, or -1 if it handled none, so many checks read
 * the return value together with the resulting state.
 */
#include "kestrane/graph/FAudioNode.hpp"
#include "kestrane/graph/VoiceFormatNames.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

using kestrane::core::AudioBuffer;
using kestrane::core::nodes::FAudioNode;
using kestrane::core::nodes::NodeConstructorContext;
namespace names = kestrane::core::graphnames;

namespace audio_node_test {

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// Records what the base hands to the mono operation.
class MonoRecorder : public FAudioNode {
public:
    // Differs from the base name on purpose, so that the test of unsupported channel counts can
    // show which of the two the error message uses.
    std::string_view getTypeName() const override { return "MonoRecorder"; }
    void processMono(float* samples, std::size_t frames) noexcept override {
        // Noted before the loop, so a block of zero frames leaves an entry as well.
        calls.push_back(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            samples[i] *= gain;
        }
    }
    std::vector<std::size_t> calls;
    float gain = 1.0f;
};

// Stands in for a parameter: counts how often a node asks it to drop that node.
class UnlinkCounter : public FAudioNode {
public:
    // Counts the request and still forwards it, so the base bookkeeping stays intact. The two
    // kinds of link have separate counters, which would reveal a call sent to the wrong one.
    void unlinkParameter(FAudioNode* node) override {
        ++unlinks;
        FAudioNode::unlinkParameter(node);
    }
    void unlinkElementParameter(FAudioNode* node) override {
        ++elementUnlinks;
        FAudioNode::unlinkElementParameter(node);
    }
    int unlinks = 0;
    int elementUnlinks = 0;
};

TEST(AudioNode, StartsEnabledNotMonoUnnamedAtTheContextRate) {
    const FAudioNode byDefault;
    EXPECT_EQ(byDefault.getSampleRate(), 44100.0f);
    EXPECT_TRUE(byDefault.isEnabled());
    EXPECT_FALSE(byDefault.isMono());
    EXPECT_EQ(byDefault.getName(), "");
    EXPECT_EQ(byDefault.getTypeName(), "FAudioNode");
    EXPECT_EQ(byDefault.getVersion(), "1.0.3");
    // The four are the enabled, toggle, mono and name settings that the next test looks up.
    EXPECT_EQ(byDefault.getVariables().size(), 4u);

    NodeConstructorContext context;
    context.sampleRate = 48000.0f;
    EXPECT_EQ(FAudioNode(context).getSampleRate(), 48000.0f);
}

TEST(AudioNode, BuiltInNamesAndIds) {
    FAudioNode node;
    EXPECT_EQ(node.getParameterId(names::nodeEnabled), 0);
    EXPECT_EQ(node.getParameterId(names::nodeToggle), 1);
    EXPECT_EQ(node.getParameterId(names::nodeMono), 100);
    EXPECT_EQ(node.getParameterId(names::nodeName), 101);
    EXPECT_EQ(node.getParameterId("Enabled"), -1);
    // Id 101 is found by name, yet both the number setter and the string setter refuse it; the
    // name is changed through setName.
    EXPECT_EQ(node.setParameter(101, 1.0f), -1);
    EXPECT_EQ(node.setParameter(2, 1.0f), -1);
    EXPECT_EQ(node.setParameterString(101, "x"), -1);
    EXPECT_EQ(node.setParameterList(0, "1,2"), -1);
    EXPECT_EQ(node.setParameterElement(0, 0, 1.0f), -1);
    EXPECT_EQ(node.setParameterEx(0, "a.wav", "/content"), -1);
    EXPECT_FALSE(node.hasChildren());
    EXPECT_FALSE(node.isRandom());
}

// One input for a switch: the id, the value sent and the state expected afterwards, which also
// determines the opposite starting state.
struct SwitchCase {
    int id;
    float value;
    bool on;
};

class AudioNodeSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(AudioNodeSwitches, FollowTheBaseRules) {
    const SwitchCase& c = GetParam();
    FAudioNode node;
    // Start from the opposite state so every case shows a change or its absence.
    node.setParameter(0, c.on ? 0.0f : 1.0f);
    node.setParameter(100, c.on ? 0.0f : 1.0f);
    // The id comes back even for NaN, so an odd value counts as handled and not as an unknown
    // parameter.
    EXPECT_EQ(node.setParameter(c.id, c.value), c.id);
    if (c.id == 0) {
        EXPECT_EQ(node.isEnabled(), c.on);
    } else if (c.id == 100) {
        EXPECT_EQ(node.isMono(), c.on);
    }
}

// The threshold is exclusive. With id 0 and 0.5 the node starts enabled and ends disabled, while
// 0.51 switches it on. NaN compares false with everything and so ends as off for ids 0 and 100.
INSTANTIATE_TEST_SUITE_P(AudioNode, AudioNodeSwitches,
                         ::testing::Values(SwitchCase{0, 0.5f, false}, SwitchCase{0, 0.51f, true},
                                           SwitchCase{0, notANumber, false}, SwitchCase{100, 0.5f, false},
                                           SwitchCase{100, 1.0f, true}, SwitchCase{100, notANumber, false},
                                           SwitchCase{1, -0.001f, true}, SwitchCase{1, 0.0f, false},
                                           SwitchCase{1, notANumber, false}));

using kestrane::core::Setting;
using kestrane::core::VariableFloat;
using kestrane::core::VariableString;

// Declares a table, in addition to every node's settings or (with WithoutNodeSettings) in their place.
class TableNode : public FAudioNode {
public:
    // The table needs at least two entries, the text setting first and the number setting second.
    // Both variables are built from it before registerSettings receives their addresses, in the
    // same order as the table.
    explicit TableNode(std::span<const Setting> table) : label(table[0]), level(table[1]) {
        registerSettings(table, {&label, &level});
    }
    // The tag makes the base leave out its own settings, so the ids in the table cannot clash with
    // them.
    TableNode(std::span<const Setting> table, WithoutNodeSettings without)
        : FAudioNode(NodeConstructorContext{}, without), label(table[0]), level(table[1]) {
        registerSettings(table, {&label, &level});
    }
    VariableString label;
    VariableFloat level;
};

// Puts a text setting on the id of the enabled switch. The tables live at namespace scope, so a
// span over them stays valid for as long as a node might use it.
constexpr Setting textOnEnabledsId[] = {
    kestrane::core::textSetting("label", FAudioNode::enabledId),
    kestrane::core::numberSetting("level", 2, 0.0f, 1.0f, 0.5f),
};
// Puts a number setting on the id of the toggle, which takes numbers too.
constexpr Setting numberOnTogglesId[] = {
    kestrane::core::textSetting("label", 2),
    kestrane::core::numberSetting("level", FAudioNode::toggleId, 0.0f, 1.0f, 0.5f),
};

// Both names resolve to id 0. That is unambiguous because a number sent to the id can only be
// meant for the enabled switch.
TEST(AudioNode, ATextSettingMayShareItsIdWithASettingThatTakesNumbers) {
    TableNode node(textOnEnabledsId);
    EXPECT_EQ(node.getParameterId("label"), 0);
    EXPECT_EQ(node.getParameterId(names::nodeEnabled), 0);
    EXPECT_EQ(node.setParameter(0, 0.0f), 0);
    EXPECT_FALSE(node.isEnabled()) << "numbers under the shared id go to the setting that takes numbers";
    // The level accepts 0 to 1, so 7 is handled but stored as 1.
    EXPECT_EQ(node.setParameter(2, 7.0f), 2);
    EXPECT_EQ(node.level.value, 1.0f);
}

// Registration runs in the constructor, so the clash surfaces there and no node with an ambiguous
// id comes into being.
TEST(AudioNode, TwoSettingsTakingNumbersUnderOneIdAreRefused) {
    EXPECT_THROW(TableNode{numberOnTogglesId}, std::logic_error);
}

// The table refused in the previous test is accepted here, because without the inherited toggle
// its id is free.
TEST(AudioNode, ANodeWithoutEveryNodesSettingsAnswersOnlyItsOwn) {
    TableNode node(numberOnTogglesId, FAudioNode::WithoutNodeSettings{});
    EXPECT_EQ(node.getParameterId(names::nodeEnabled), -1);
    EXPECT_EQ(node.getParameterId(names::nodeName), -1);
    EXPECT_EQ(node.getParameterId("level"), 1);
    // The id now belongs to the level, which clamps -3 to its lower bound of 0.
    EXPECT_EQ(node.setParameter(FAudioNode::toggleId, -3.0f), FAudioNode::toggleId);
    EXPECT_EQ(node.level.value, 0.0f);
    // With no enabled setting the id is unknown and the node keeps its initial enabled state.
    EXPECT_EQ(node.setParameter(FAudioNode::enabledId, 0.0f), -1);
    EXPECT_TRUE(node.isEnabled());
    EXPECT_EQ(node.getDeclaredSettings().size(), 2u);
    EXPECT_EQ(node.getVariables().size(), 2u);
}

TEST(AudioNode, NameIsStoredInTheVariableAndTheCachedName) {
    FAudioNode node;
    node.setName("lead");
    EXPECT_EQ(node.getName(), "lead");
    const auto found = node.getVariables().find(names::nodeName);
    // An ASSERT, because the next check dereferences the iterator and must not run when the lookup
    // fails.
    ASSERT_NE(found, node.getVariables().end());
    // The map holds base pointers; the cast is valid because the name is a text setting.
    EXPECT_EQ(static_cast<kestrane::core::VariableString*>(found->second)->value, "lead");
}

TEST(AudioNode, MonoBlockGoesToTheMonoOperation) {
    MonoRecorder node;
    node.gain = 0.5f;
    std::array<float, 3> samples{0.2f, -0.4f, 1.0f};
    AudioBuffer buffer;
    buffer.channelCount = 1;
    buffer.frameCount = 3;
    buffer.channels[0] = samples.data();
    node.process(buffer);
    // An exact comparison works because halving a float changes only its exponent: 0.2f becomes
    // exactly 0.1f.
    EXPECT_EQ(samples, (std::array<float, 3>{0.1f, -0.2f, 0.5f}));
    EXPECT_EQ(node.calls, std::vector<std::size_t>{3});
}

struct DownmixCase {
    float left;
    float right;
    float result;
};

class AudioNodeDownmix : public ::testing::TestWithParam<DownmixCase> {};

// The recorder's gain stays at 1, so what comes out is the work of the base class alone: one
// averaged, clamped signal written to both channels.
TEST_P(AudioNodeDownmix, AveragesClampsAndCopiesLeftToRight) {
    const DownmixCase& c = GetParam();
    MonoRecorder node;
    float left = c.left;
    float right = c.right;
    AudioBuffer buffer;
    buffer.channelCount = 2;
    buffer.frameCount = 1;
    buffer.channels = {&left, &right};
    node.process(buffer);
    EXPECT_FLOAT_EQ(left, c.result);
    EXPECT_FLOAT_EQ(right, c.result);
}

// The third case fixes the order of steps. Averaging -3 and 0 gives -1.5, which clamps to -1;
// clamping the inputs first would give -0.5. In the last case (0.5 - 0.25) / 2 is 0.125, which
// needs no clamping.
INSTANTIATE_TEST_SUITE_P(AudioNode, AudioNodeDownmix,
                         ::testing::Values(DownmixCase{0.9f, 0.9f, 0.9f}, DownmixCase{1.5f, 1.5f, 1.0f},
                                           DownmixCase{-3.0f, 0.0f, -1.0f}, DownmixCase{0.5f, -0.25f, 0.125f}));

// An override of processMono must therefore cope with zero frames, as the base does not filter out
// empty blocks.
TEST(AudioNode, EmptyStereoBlockStillCallsTheMonoOperationOnce) {
    MonoRecorder node;
    float left = 0.0f;
    float right = 0.0f;
    node.processStereo(&left, &right, 0);
    EXPECT_EQ(node.calls, std::vector<std::size_t>{0});
}

TEST(AudioNode, OtherChannelCountsThrowNamingTheBaseClass) {
    MonoRecorder node;
    std::array<float, 2> a{0.3f, 0.3f};
    std::array<float, 2> b{0.1f, 0.1f};
    std::array<float, 2> c{0.2f, 0.2f};
    for (const std::uint8_t channels : {std::uint8_t{0}, std::uint8_t{3}}) {
        AudioBuffer buffer;
        buffer.channelCount = channels;
        buffer.frameCount = 2;
        // All three pointers are valid, so the error can only come from the channel count.
        buffer.channels = {a.data(), b.data(), c.data()};
        try {
            node.process(buffer);
            ADD_FAILURE() << "no error for " << int(channels) << " channels";
        } catch (const std::runtime_error& caught) {
            // The message names FAudioNode although getTypeName is overridden here.
            EXPECT_STREQ(caught.what(),
                         "FAudioNode::process => No support for multichannel processing in node FAudioNode");
        }
    }
    // The error comes before any work: the mono operation was never called and the first sample is
    // unchanged.
    EXPECT_TRUE(node.calls.empty());
    EXPECT_EQ(a[0], 0.3f);
}

TEST(AudioNode, OutputValueIsZeroWithOrWithoutStatus) {
    FAudioNode node;
    EXPECT_EQ(node.getOutputValue(5, nullptr), 0.0f);
    // Starts at a non-zero value so that the 0 written by the call can be seen.
    int status = 7;
    EXPECT_EQ(node.getOutputValue(5, &status), 0.0f);
    EXPECT_EQ(status, 0);
}

TEST(AudioNode, LinksHoldEachParameterOnceAndIgnoreNull) {
    UnlinkCounter parameter;
    auto node = std::make_unique<FAudioNode>();
    node->linkParameter(&parameter);
    node->linkParameter(&parameter);
    node->linkParameter(nullptr);
    node->linkElementParameter(&parameter);
    EXPECT_EQ(node->getLinkedParameters().size(), 1u);
    EXPECT_EQ(node->getLinkedElementParameters().size(), 1u);
    // The node's destructor asks each linked parameter to drop it. Linking twice must lead to one
    // such request, and the null link to none. The parameter is declared first, so it is still
    // alive at this point.
    node.reset();
    EXPECT_EQ(parameter.unlinks, 1);
    EXPECT_EQ(parameter.elementUnlinks, 1);
}

TEST(AudioNode, UnlinkRemovesOnlyTheGivenParameter) {
    // Both parameters are declared before the node and so outlive it, since its destructor calls
    // into those still linked.
    UnlinkCounter first;
    UnlinkCounter second;
    FAudioNode node;
    node.linkParameter(&first);
    node.linkParameter(&second);
    node.unlinkParameter(&first);
    node.unlinkParameter(nullptr);
    // Ordinary and element links are kept apart, so this leaves the ordinary link to second in
    // place.
    node.unlinkElementParameter(&second);
    EXPECT_EQ(node.getLinkedParameters(), std::vector<FAudioNode*>{&second});
}

}  // namespace audio_node_test
