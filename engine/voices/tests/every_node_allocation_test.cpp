// Every node type the registry builds runs its block path without allocating or freeing, once it is warmed
// up. Only the block path's thread is counted: nodes build and free on threads of their own (the timbre node's
// runtime builder), and the program's other threads go on beside the blocks.
#include "RegisteredNodeRig.hpp"
#include "kestrane/testing/AllocationCounter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace every_node_allocation_test {

using namespace registered_node_rig;
using kestrane::testing::memoryCallsOnThisThreadDuring;

constexpr std::size_t blockFrames = 256;

// What a node is asked between blocks to keep its working path busy.
using Drive = void (*)(FAudioNode&, int block);

void setByName(FAudioNode& node, std::string_view name, float value) {
    node.setParameter(node.getParameterId(name), value);
}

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
         constexpr std::array<std::array<float, 2>, 5> rateAndTempo{
             {{1.0f, 1.0f}, {1.5f, 0.6f}, {0.1f, 10.0f}, {10.0f, 0.1f}, {1.0f, 2.5f}}};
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
    const std::unique_ptr<FAudioNode> node = makeRegisteredNode(type, context, blockFrames);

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
    EXPECT_EQ(memoryCallsOnThisThreadDuring([&] { runBlocks(40); }), 0u) << type;
    if (drive != drives.end()) {
        EXPECT_GT(loudest, 0.1f) << type << " made no sound while driven";
    }
}

INSTANTIATE_TEST_SUITE_P(Registry, EveryNodeAllocation, testing::ValuesIn(registeredTypes()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace every_node_allocation_test
