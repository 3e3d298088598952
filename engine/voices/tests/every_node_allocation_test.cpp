// Every node type the registry builds runs its block path without allocating, once it is warmed up.
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/FAudioNodeFFT.hpp"
#include "kestrane/graph/FAudioNodeWithChildren.hpp"
#include "kestrane/graph/PublishedRecord.hpp"
#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/voices/NodeFactory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kestrane::core::AudioGraph;
using kestrane::core::PublishedRecord;
using kestrane::core::SpectrumBandRecord;
using kestrane::core::nodes::FAudioNode;
using kestrane::core::nodes::FAudioNodeFFT;
using kestrane::core::nodes::FAudioNodeWithChildren;
using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::NodeFactory;
using kestrane::testing::allocationsDuring;

constexpr std::size_t blockFrames = 256;

using Setup = std::function<void(FAudioNode&, const NodeConstructorContext&)>;

using ChildMaker = FAudioNode* (*)(const NodeConstructorContext&);

FAudioNode* plainChild(const NodeConstructorContext& context) { return new FAudioNode(context); }
FAudioNode* spectralChild(const NodeConstructorContext& context) { return new FAudioNodeFFT(context); }

// Containers whose children must be of a kind of their own; the others take plain nodes.
const std::map<std::string_view, ChildMaker> childMakers = {
    {"FAudioNodeTubeFFT", &spectralChild},
};

// Containers get two children (the first two fill the A and B places of designated containers).
void addTwoChildren(FAudioNode& node, const NodeConstructorContext& context) {
    auto* container = dynamic_cast<FAudioNodeWithChildren*>(&node);
    if (container == nullptr) {
        return;
    }
    const auto maker = childMakers.find(node.getTypeName());
    const ChildMaker make = maker != childMakers.end() ? maker->second : &plainChild;
    container->addChild(make(context), -1);
    container->addChild(make(context), -1);
}

// Levels for a smart equaliser to correct: two bands, one too quiet and one too loud.
SpectrumBandRecord& twoMeasuredBands() {
    static SpectrumBandRecord bands = [] {
        SpectrumBandRecord record;
        record.bandCount = 2;
        record.enabled = true;
        record.centreFrequency[0] = 300.0f;
        record.centreFrequency[1] = 3000.0f;
        record.q[0] = record.q[1] = 1.4f;
        record.slowRms[0] = 0.01f;
        record.slowRms[1] = 0.5f;
        return record;
    }();
    return bands;
}

// Settings that bring a node onto its working path, where its defaults would leave it idle.
const std::map<std::string_view, Setup> setups = {
    {"VAudioNodeSmartEQ",
     [](FAudioNode& node, const NodeConstructorContext& context) {
         static PublishedRecord published{PublishedRecord::bandRecord, &twoMeasuredBands()};
         context.graph->publishSharedData("VAudioNodeSpectrumAnalyzer_1", &published);
         node.setParameterList(node.getParameterId("targets"), "-20,-20");
         node.setParameter(node.getParameterId("analyzer"), 1);
     }},
    {"VAudioNodeBassEnhancer",
     [](FAudioNode& node, const NodeConstructorContext&) { node.setParameter(node.getParameterId("mode"), 1); }},
};

// Types that cannot run without something this test does not have, and why.
constexpr std::string_view soundItems =
    "its items are sound files from an engine's content folder; starting a sound still builds its playing "
    "instance on the audio thread";
const std::map<std::string_view, std::string_view> skipped = {
    {"VAudioNodeSampler", soundItems},
    {"VAudioNodePlaylist", soundItems},
};

class EveryNodeAllocation : public testing::TestWithParam<std::string> {};

TEST_P(EveryNodeAllocation, BlocksAllocateNothingAfterWarmUp) {
    const std::string& type = GetParam();
    if (const auto reason = skipped.find(type); reason != skipped.end()) {
        GTEST_SKIP() << reason->second;
    }
    AudioGraph graph;
    NodeConstructorContext context;
    context.sampleRate = 48000.0f;
    context.maxBlockSize = blockFrames;
    context.graph = &graph;
    const NodeFactory factory;
    const std::unique_ptr<FAudioNode> node = factory.create(type, context);
    addTwoChildren(*node, context);
    if (const auto setup = setups.find(type); setup != setups.end()) {
        setup->second(*node, context);
    }
    node->setBlockSize(blockFrames);

    std::vector<float> left(blockFrames);
    std::vector<float> right(blockFrames);
    std::uint32_t noise = 12345;
    auto runBlocks = [&](int blocks) {
        for (int block = 0; block < blocks; ++block) {
            for (std::size_t i = 0; i < blockFrames; ++i) {
                noise = noise * 1664525u + 1013904223u;
                const float tone = 0.4f * std::sin(0.05f * static_cast<float>(block * blockFrames + i));
                left[i] = tone + 0.1f * (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f);
                right[i] = -left[i];
            }
            node->processMono(left.data(), blockFrames);
            node->processStereo(left.data(), right.data(), blockFrames);
            node->setParameter(100, static_cast<float>(block % 2));  // both stereo paths
        }
    };
    runBlocks(8);
    EXPECT_EQ(allocationsDuring([&] { runBlocks(40); }), 0u) << type;
}

std::vector<std::string> registeredTypes() { return NodeFactory().getRegisteredKeys(); }

INSTANTIATE_TEST_SUITE_P(Registry, EveryNodeAllocation, testing::ValuesIn(registeredTypes()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
