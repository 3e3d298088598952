// Every node type the registry builds runs its block path without allocating, once it is warmed up.
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/FAudioNodeFFT.hpp"
#include "kestrane/graph/FAudioNodeWithChildren.hpp"
#include "kestrane/graph/PublishedRecord.hpp"
#include "kestrane/nodes/NodeParameterNames.hpp"
#include "kestrane/testing/AllocationCounter.hpp"
#include "kestrane/testing/FloatWav.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/voices/NodeFactory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
namespace names = kestrane::core::nodes::names;

constexpr std::size_t blockFrames = 256;

using Setup = std::function<void(FAudioNode&, const NodeConstructorContext&)>;

using ChildMaker = FAudioNode* (*)(const NodeConstructorContext&);

FAudioNode* plainChild(const NodeConstructorContext& context) { return new FAudioNode(context); }
FAudioNode* spectralChild(const NodeConstructorContext& context) { return new FAudioNodeFFT(context); }

// A folder holding a 30 ms tone, short enough that sounds end and start again while blocks are counted.
const ScratchFolder& soundFolder() {
    static const ScratchFolder folder;
    static const bool written = [] {
        constexpr int rate = 48000;
        std::vector<float> tone(rate * 3 / 100);
        for (std::size_t i = 0; i < tone.size(); ++i) {
            tone[i] = 0.3f * std::sin(0.06f * static_cast<float>(i));
        }
        writeFloatWav(folder.path() / "tone.wav", 1, rate, tone);
        return true;
    }();
    static_cast<void>(written);
    return folder;
}

FAudioNode* soundItem(const NodeConstructorContext& context) {
    FAudioNode* item = NodeFactory().create("FilePlayer", context).release();
    const std::string folder = soundFolder().path().string();
    item->setParameterEx(item->getParameterId(names::soundFile), "tone.wav", folder);
    return item;
}

// Every other item with a rate and tempo of its own; the others take the sampler's.
FAudioNode* samplerItem(const NodeConstructorContext& context) {
    static int made = 0;
    FAudioNode* item = soundItem(context);
    if (made++ % 2 == 0) {
        item->setParameter(item->getParameterId(names::playbackRate), 0.8f);
        item->setParameter(item->getParameterId(names::playbackTempo), 1.7f);
    }
    return item;
}

// Containers whose children must be of a kind of their own; the others take plain nodes.
const std::map<std::string_view, ChildMaker> childMakers = {
    {"FAudioNodeTubeFFT", &spectralChild},
    {"VAudioNodeSampler", &samplerItem},
    {"VAudioNodePlaylist", &soundItem},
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

// What a node is asked between blocks to keep its working path busy.
using Drive = void (*)(FAudioNode&, int block);

void setByName(FAudioNode& node, std::string_view name, float value) { node.setParameter(node.getParameterId(name), value); }

const std::map<std::string_view, Drive> drives = {
    // A play every block over at most two sounds, so that the oldest fade out to make room, and now and
    // then a stop of all of them. The sampler's rate and tempo, for the items without their own, change
    // while it plays, now and then to the extremes or back to 1.
    {"VAudioNodeSampler",
     [](FAudioNode& node, int block) {
         if (block == 0) {
             setByName(node, names::samplerMaxSounds, 2);
             node.setParameterString(node.getParameterId(names::samplerPolicy), names::samplerPolicyStopOldest);
             setByName(node, names::fadeOutSeconds, 0.02f);
         }
         constexpr std::array<std::array<float, 2>, 5> rateAndTempo{{{1.0f, 1.0f}, {1.5f, 0.6f}, {0.1f, 10.0f}, {10.0f, 0.1f}, {1.0f, 2.5f}}};
         const auto& [rate, tempo] = rateAndTempo[static_cast<std::size_t>(block / 2) % rateAndTempo.size()];
         setByName(node, names::playbackRate, rate);
         setByName(node, names::playbackTempo, tempo);
         setByName(node, names::selection, static_cast<float>(1 + block % 2));
         setByName(node, names::samplerPlay, 1);
         setByName(node, names::samplerStop, block % 10 == 9 ? 1 : 0);
     }},
    // Items end and the next ones start by themselves, round after round; now and then a request to go
    // to the next item or to restart cuts the current one short.
    {"VAudioNodePlaylist",
     [](FAudioNode& node, int block) {
         if (block == 0) {
             setByName(node, names::playlistRounds, 1e6f);
         }
         setByName(node, names::playlistNext, block % 7 == 3 ? 1 : 0);
         setByName(node, names::playlistRestart, block % 11 == 5 ? 1 : 0);
     }},
};

class EveryNodeAllocation : public testing::TestWithParam<std::string> {};

TEST_P(EveryNodeAllocation, BlocksAllocateNothingAfterWarmUp) {
    const std::string& type = GetParam();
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
    const auto drive = drives.find(type);
    int driven = 0;
    float loudest = 0.0f;
    auto runBlocks = [&](int blocks) {
        for (int block = 0; block < blocks; ++block) {
            if (drive != drives.end()) {
                drive->second(*node, driven++);
            }
            for (std::size_t i = 0; i < blockFrames; ++i) {
                noise = noise * 1664525u + 1013904223u;
                const float tone = 0.4f * std::sin(0.05f * static_cast<float>(block * blockFrames + i));
                left[i] = tone + 0.1f * (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f);
                right[i] = -left[i];
            }
            node->processMono(left.data(), blockFrames);
            node->processStereo(left.data(), right.data(), blockFrames);
            for (const float sample : left) {
                loudest = std::max(loudest, std::fabs(sample));
            }
            node->setParameter(100, static_cast<float>(block % 2));  // both stereo paths
        }
    };
    runBlocks(8);
    loudest = 0.0f;
    EXPECT_EQ(allocationsDuring([&] { runBlocks(40); }), 0u) << type;
    if (drive != drives.end()) {
        EXPECT_GT(loudest, 0.1f) << type << " made no sound while driven";
    }
}

std::vector<std::string> registeredTypes() { return NodeFactory().getRegisteredKeys(); }

INSTANTIATE_TEST_SUITE_P(Registry, EveryNodeAllocation, testing::ValuesIn(registeredTypes()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
