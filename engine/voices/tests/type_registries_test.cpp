/*
 * Compares the node and parameter factories with two tables of type names and versions.
 * checkRegistry does this in two passes: it walks the factory's registered names through the
 * table, creating an object for each, then walks the table and asks the factory about each entry.
 * The registered names may be a subset of the table, but they must keep its order, so a new type
 * has to be inserted in its table at the position where it is registered. A last test covers exact
 * name matching and the independence of created objects.
 */
#include "kestrane/voices/NodeFactory.hpp"
#include "kestrane/voices/ParameterFactory.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace type_registries_test {

using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::NodeFactory;
using kestrane::core::parameters::ParameterFactory;
using NameAndVersion = std::pair<std::string, std::string>;

// Every node type name the engine may register, in registration order, with the version it reports.
const std::vector<NameAndVersion> nodeTypes = {{"FAudioNodeTube", "1.0.1"},
                                               {"FAudioNodeOrderedTube", "1.0.1"},
                                               {"FAudioNodeTubeFFT", "1.0.0"},
                                               {"FAudioNodeMixN", "1.0.1"},
                                               {"FAudioNodeMix", "1.1.0"},
                                               {"FAudioNodeMixFFT", "1.1.0"},
                                               {"FAudioNodeVocoderFFT", "1.1.0"},
                                               {"VAudioNodeVocoderFFT", "1.1.0"},
                                               {"VAudioNodeIfElse", "1.1.0"},
                                               {"VAudioNodeCompressorSideChain", "1.1.0"},
                                               {"FAudioNodeVocoder", "1.1.0"},
                                               {"FAudioNodeSwitch", "1.0.0"},
                                               {"FAudioNodeTalking", "1.0.1"},
                                               {"FAudioNodeVoiceDetect", "1.0.1"},
                                               {"FAudioNodeExtern", "1.0.1"},
                                               {"FAudioNodeNull", "1.0.0"},
                                               {"FAudioNodePan", "1.0.0"},
                                               {"FAudioNodeMute", "1.0.0"},
                                               {"FAudioNodeVolume", "1.0.0"},
                                               {"FAudioNodeTone", "1.0.0"},
                                               {"FAudioNodeDelay", "1.0.0"},
                                               {"FAudioNodeRDelay", "1.0.0"},
                                               {"FAudioNodeReverb", "1.0.0"},
                                               {"FAudioNodePitchFFT", "1.0.0"},
                                               {"VAudioNodeAGC", "1.0.0"},
                                               {"VAudioNodeAGC2", "1.0.0"},
                                               {"VAudioNodeFeedback", "1.0.2"},
                                               {"VAudioNodeCompressor", "1.0.1"},
                                               {"VAudioNodeADSR", "1.1.0"},
                                               {"VAudioNodeRingModulation", "1.1.0"},
                                               {"VAudioNodeFundamentalFrequency", "1.0.1"},
                                               {"VAudioNodeNoiseGate", "1.0.0"},
                                               {"VAudioNodeScaleSelector", "1.0.0"},
                                               {"VAudioNodeBiquad", "1.0.0"},
                                               {"VAudioNodePitchFFT", "1.0.0"},
                                               {"VAudioNodeVariablePitchFFT", "1.0.0"},
                                               {"VAudioNodeAutotuneFFTChordsDetection", "1.0.0"},
                                               {"VAudioNodeChordDetectionFFT", "1.0.1"},
                                               {"VAudioNodeAutoTuneFFT", "1.0.2"},
                                               {"VAudioNodeDelay", "1.0.0"},
                                               {"VAudioNodeRDelay", "1.0.0"},
                                               {"VAudioNodeOscillator", "2.0.1"},
                                               {"VAudioNodeOverdrive", "1.0.0"},
                                               {"VAudioNodeDistortion", "1.0.0"},
                                               {"VAudioNodeDataAnalysis", "1.0.1"},
                                               {"FAudioNodeOverdrive", "1.0.0"},
                                               {"FAudioNodeCompressor", "1.0.0"},
                                               {"FAudioNodeNoiseGateLevel", "1.0.0"},
                                               {"FAudioNodeBiquad", "1.0.0"},
                                               {"FAudioNodeBiquadNew", "1.0.0"},
                                               {"FAudioNodeWav", "2.0.3"},
                                               {"FAudioNodeOgg", "2.0.0"},
                                               {"FAudioNodePitchN", "1.0.0"},
                                               {"VAudioNodeSpectrumAnalyzer", "1.0.1"},
                                               {"VAudioNodeSmartEQ", "1.0.0"},
                                               {"VAudioNodeSmartVibratoFFT", "1.0.0"},
                                               {"VAudioNodeRnnoise", "1.0.1"},
                                               {"VAudioNodeParametricEQ", "1.0.1"},
                                               {"VAudioNodeDeEsser", "1.0.1"},
                                               {"VAudioNodeFormantPitchShifter", "2.0.0"},
                                               {"VAudioNodeXover", "1.0.0"},
                                               {"VAudioNodeCompressorExpander", "1.0.0"},
                                               {"VAudioNodeVoicetuneWsola", "1.0.1"},
                                               {"VAudioNodeSampler", "2.0.1"},
                                               {"VAudioNodePlaylist", "2.0.1"},
                                               {"FilePlayer", "2.0.0"},
                                               {"VAudioNodeTimbre", "1.0.1"},
                                               {"VAudioNodeXMLLoader", "1.3.0"},
                                               {"XMLLoaderAttribute", "1.0.0"},
                                               {"VAudioNodeBassEnhancer", "1.0.2"},
                                               {"VAudioNodeConvolverb", "1.0.1"},
                                               {"VAudioNodeGranulator", "1.1.0"}};

// Every parameter type name the engine may register, in registration order, with the version it reports.
const std::vector<NameAndVersion> parameterTypes = {{"FAudioParameter", "1.0.0"},
                                                    {"FAudioParameterSet", "1.0.0"},
                                                    {"FAudioParameterAny", "1.0.0"},
                                                    {"FAudioParameterRange", "1.0.0"},
                                                    {"FAudioParameterOscilator", "1.0.0"},
                                                    {"FAudioParameterTransition", "1.0.0"},
                                                    {"FAudioParameterAutoRandom", "1.0.1"},
                                                    {"FAudioParameterRandom", "1.0.1"},
                                                    {"FAudioParameterSelector", "1.0.0"},
                                                    {"FAudioParameterMath", "1.0.0"},
                                                    {"VAudioParameterMathExpr", "2.0.0"},
                                                    {"FAudioParameterIf", "1.0.0"},
                                                    {"VAudioParameterSelector", "1.0.0"},
                                                    {"VAudioParameterOscillator", "2.0.1"},
                                                    {"FAudioParameterInRange", "1.0.0"},
                                                    {"FAudioParameterInArea", "1.0.0"},
                                                    {"FAudioParameterButton", "1.0.0"},
                                                    {"VAudioParameterSettings", "1.0.0"},
                                                    {"VAudioParameterTrigger", "1.0.0"},
                                                    {"VAudioParameterRandomInteger", "1.0.0"},
                                                    {"VAudioParameterRandomUniform", "1.0.0"},
                                                    {"VAudioParameterTriggerMix", "1.0.0"},
                                                    {"VAudioParameterTriggerDelay", "1.0.0"},
                                                    {"VAudioParameterBoolean2Trigger", "1.0.0"},
                                                    {"VAudioParameterRandomNormal", "1.0.0"},
                                                    {"VAudioParameterSequence", "1.0.0"},
                                                    {"VAudioParameterRandomSequence", "1.1.1"},
                                                    {"VAudioParameterClock", "1.0.0"},
                                                    {"VAudioParameterClockRandomUniform", "1.0.0"},
                                                    {"VAudioParameterClockRandomNormal", "1.0.0"},
                                                    {"VAudioParameterTriggerCounter", "1.0.0"},
                                                    {"VAudioParameterSetOnTrigger", "1.0.0"},
                                                    {"VAudioParameterString", "1.0.0"}};

// The registered names appear in the table, in the table's order, and each builds an object that
// reports that name and the table's version.
template <class Factory>
void checkRegistry(const Factory& factory, const std::vector<NameAndVersion>& table) {
    // Held by reference, so the factory must outlive this function's work. The callers pass a
    // temporary, which lives until the call has returned.
    const auto& registered = factory.getRegisteredKeys();
    // With no names registered the first loop would do nothing, and the second would pass as long
    // as isRegistered answered false, so an empty registry has to be refused here.
    ASSERT_FALSE(registered.empty());
    // This position only moves forward and is shared by all rounds of the loop below; that is what
    // turns a membership check into an order check.
    auto tableEntry = table.begin();
    for (const std::string& name : registered) {
        // The search starts where the last match left off and skips table entries that are not
        // registered. For example, if the factory lists FAudioNodeTube and then FAudioNodeMixN,
        // the first is found at index 0, the second search starts at index 1, passes over the two
        // tube entries there and stops at index 3.
        tableEntry =
            std::find_if(tableEntry, table.end(), [&](const NameAndVersion& entry) { return entry.first == name; });
        // The end is reached for a name that is absent from the table, stands earlier in it than
        // the previous match, or is registered twice. The check is fatal because tableEntry is
        // dereferenced and advanced below, which is not allowed at the end.
        ASSERT_NE(tableEntry, table.end()) << name << " is not a registered type name, or is out of order";
        // A new default context for each name keeps anything one creation stores in it from
        // reaching the next. It is declared before the object and so is destroyed after it.
        NodeConstructorContext context;
        const auto object = factory.create(name, context);
        // Catches a name that was registered with the wrong constructor: the object would then
        // report some other type name.
        EXPECT_EQ(object->getTypeName(), name);
        // The version comes from the created object, so raising a type's version means editing its
        // table row too.
        EXPECT_EQ(object->getVersion(), tableEntry->second) << name;
        // Steps past the match so that the same row cannot serve twice. Without this, a name
        // registered two times in a row would find its own entry again and pass.
        ++tableEntry;
    }
    // The first loop sees just the names the factory lists. This one starts from the table, so it
    // also reaches the types that are not registered.
    for (const NameAndVersion& entry : table) {
        // Whether a row is registered is taken from the factory's own list, not assumed, so the
        // test holds for a factory that registers only some of the types.
        const bool listed = std::find(registered.begin(), registered.end(), entry.first) != registered.end();
        // isRegistered and getRegisteredKeys must agree in both directions: true for a listed
        // name, false for one left out. The check is not fatal, so one run reports each row that
        // disagrees.
        EXPECT_EQ(factory.isRegistered(entry.first), listed) << entry.first;
    }
}

// A fatal failure inside checkRegistry returns from that function alone; nothing follows the call
// here, so the test ends as well.
TEST(NodeRegistry, RegisteredNamesAndVersions) { checkRegistry(NodeFactory(), nodeTypes); }

// Parameters go through the same template as nodes, which works because both factories offer
// getRegisteredKeys, create and isRegistered, and create takes a NodeConstructorContext in both.
TEST(ParameterRegistry, RegisteredNamesAndVersions) { checkRegistry(ParameterFactory(), parameterTypes); }

// Lookup must not fold case, trim spaces or accept a near spelling, since the type names in a
// voice are matched as written.
TEST(ParameterRegistry, NamesAreExact) {
    const ParameterFactory factory;
    EXPECT_FALSE(factory.isRegistered("faudioparameter"));
    EXPECT_FALSE(factory.isRegistered("FAudioParameter "));
    // The registered name is spelled FAudioParameterOscilator, with one "l". The usual spelling
    // exists only with the V prefix, as VAudioParameterOscillator, so this name must stay unknown
    // and the table's spelling must not be tidied up.
    EXPECT_FALSE(factory.isRegistered("FAudioParameterOscillator"));
    // The counterpart of the refusals above: without it, a lookup that answered false to
    // everything would pass them.
    EXPECT_TRUE(factory.isRegistered("FAudioParameter"));
    NodeConstructorContext context;
    // Two calls must give two objects and not one shared instance. Both results live until the end
    // of this statement, so the addresses cannot match through reuse of freed memory.
    EXPECT_NE(factory.create("FAudioParameter", context), factory.create("FAudioParameter", context));
}

}  // namespace type_registries_test
