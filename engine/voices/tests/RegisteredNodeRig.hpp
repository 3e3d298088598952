#pragma once

// Builds any registered node type on its working path for tests that run every type: containers get two
// children of the kind they need, samplers and playlists short sounds, and nodes whose defaults leave them
// idle the settings that wake them.
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/FAudioNodeFFT.hpp"
#include "kestrane/graph/FAudioNodeWithChildren.hpp"
#include "kestrane/graph/PublishedRecord.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "kestrane/testing/FloatWav.hpp"
#include "kestrane/testing/ScratchFolder.hpp"
#include "kestrane/voices/NodeFactory.hpp"

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace registered_node_rig {

using kestrane::core::AudioGraph;
using kestrane::core::PublishedRecord;
using kestrane::core::SpectrumBandRecord;
using kestrane::core::nodes::FAudioNode;
using kestrane::core::nodes::FAudioNodeFFT;
using kestrane::core::nodes::FAudioNodeWithChildren;
using kestrane::core::nodes::NodeConstructorContext;
using kestrane::core::nodes::NodeFactory;
namespace names = kestrane::core::nodes::names;

using Setup = std::function<void(FAudioNode&, const NodeConstructorContext&)>;

using ChildMaker = FAudioNode* (*)(const NodeConstructorContext&);

inline FAudioNode* plainChild(const NodeConstructorContext& context) { return new FAudioNode(context); }
inline FAudioNode* spectralChild(const NodeConstructorContext& context) { return new FAudioNodeFFT(context); }

// A folder holding a 30 ms tone, short enough that sounds end and start again while blocks are counted.
inline const ScratchFolder& soundFolder() {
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

inline FAudioNode* soundItem(const NodeConstructorContext& context) {
    FAudioNode* item = NodeFactory().create("FilePlayer", context).release();
    const std::string folder = soundFolder().path().string();
    item->setParameterEx(item->getParameterId(names::soundFile), "tone.wav", folder);
    return item;
}

// Every other item with a rate and tempo of its own; the others take the sampler's.
inline FAudioNode* samplerItem(const NodeConstructorContext& context) {
    static int made = 0;
    FAudioNode* item = soundItem(context);
    if (made++ % 2 == 0) {
        item->setParameter(item->getParameterId(names::playbackRate), 0.8f);
        item->setParameter(item->getParameterId(names::playbackTempo), 1.7f);
    }
    return item;
}

// Containers whose children must be of a kind of their own; the others take plain nodes.
inline const std::map<std::string_view, ChildMaker> childMakers = {
    {"FAudioNodeTubeFFT", &spectralChild},
    {"VAudioNodeSampler", &samplerItem},
    {"VAudioNodePlaylist", &soundItem},
};

// Containers get two children (the first two fill the A and B places of designated containers).
inline void addTwoChildren(FAudioNode& node, const NodeConstructorContext& context) {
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
inline SpectrumBandRecord& twoMeasuredBands() {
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
inline const std::map<std::string_view, Setup> setups = {
    {"VAudioNodeSmartEQ",
     [](FAudioNode& node, const NodeConstructorContext& context) {
         static PublishedRecord published{PublishedRecord::bandRecord, &twoMeasuredBands()};
         context.graph->publishSharedData("VAudioNodeSpectrumAnalyzer_1", &published);
         node.setParameterList(node.getParameterId("targets"), "-20,-20");
         node.setParameter(node.getParameterId("analyzer"), 1);
     }},
    // Its default is a low-pass at 0.5 Hz, which rings for seconds after any loud block.
    {"FAudioNodeBiquadNew",
     [](FAudioNode& node, const NodeConstructorContext&) {
         node.setParameter(node.getParameterId(names::frequency), 500.0f);
     }},
    {"VAudioNodeBassEnhancer",
     [](FAudioNode& node, const NodeConstructorContext&) { node.setParameter(node.getParameterId("mode"), 1); }},
};

// A node of the registered type, with its children and waking settings, for blocks of `blockFrames`.
inline std::unique_ptr<FAudioNode> makeRegisteredNode(const std::string& type, const NodeConstructorContext& context,
                                                      std::size_t blockFrames) {
    std::unique_ptr<FAudioNode> node = NodeFactory().create(type, context);
    addTwoChildren(*node, context);
    if (const auto setup = setups.find(type); setup != setups.end()) {
        setup->second(*node, context);
    }
    node->setBlockSize(blockFrames);
    return node;
}

inline std::vector<std::string> registeredTypes() { return NodeFactory().getRegisteredKeys(); }

}  // namespace registered_node_rig
