// Every node type the registry builds recovers within a second from one hostile block (NaN, infinity or an
// absurd level): afterwards it sounds as a twin that never saw that block does, finite and as loud.
#include "RegisteredNodeRig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace every_node_recovery_test {

using namespace registered_node_rig;

constexpr std::size_t blockFrames = 256;
constexpr int sampleRate = 48000;
constexpr int warmUpBlocks = 8;
constexpr int recoveryBlocks = sampleRate / blockFrames + 1;  // a second
constexpr int measuredBlocks = 40;

struct HostileBlock {
    const char* name;
    float value;
};

const std::array<HostileBlock, 4> hostileBlocks{{
    {"NaN", std::numeric_limits<float>::quiet_NaN()},
    {"Infinity", std::numeric_limits<float>::infinity()},
    {"NegativeInfinity", -std::numeric_limits<float>::infinity()},
    {"Huge", 1e30f},
}};

// One node with its own graph, run on a mono block and a stereo pair each block.
struct RunningNode {
    explicit RunningNode(const std::string& type) {
        NodeConstructorContext context;
        context.sampleRate = static_cast<float>(sampleRate);
        context.maxBlockSize = blockFrames;
        context.graph = &graph;
        node = makeRegisteredNode(type, context, blockFrames);
        // A delay brings the hostile block back after its delay time (a second by default, beyond the
        // measured window): shorter, its echoes keep coming back while the node is measured.
        if (const int delay = node->getParameterId(names::delayTime); delay >= 0) {
            node->setParameter(delay, 0.1f);
        }
    }

    void run(const std::vector<float>& input) {
        mono = input;
        left = input;
        std::transform(input.begin(), input.end(), right.begin(), [](float x) { return -0.5f * x; });
        node->processMono(mono.data(), blockFrames);
        node->processStereo(left.data(), right.data(), blockFrames);
    }

    AudioGraph graph;
    std::unique_ptr<FAudioNode> node;
    std::vector<float> mono = std::vector<float>(blockFrames);
    std::vector<float> left = std::vector<float>(blockFrames);
    std::vector<float> right = std::vector<float>(blockFrames);
};

// A tone with a little noise: it reaches every band and every level detector.
class Signal {
public:
    const std::vector<float>& next() {
        for (float& sample : block_) {
            noise_ = noise_ * 1664525u + 1013904223u;
            const float tone = 0.3f * std::sin(0.05f * static_cast<float>(played_++));
            sample = tone + 0.1f * (static_cast<float>(noise_ >> 8) / 16777216.0f - 0.5f);
        }
        return block_;
    }

private:
    std::vector<float> block_ = std::vector<float>(blockFrames);
    std::uint32_t noise_ = 12345;
    std::size_t played_ = 0;
};

struct Level {
    double sumOfSquares = 0.0;
    float peak = 0.0f;
    bool finite = true;

    void add(const std::vector<float>& samples) {
        for (const float sample : samples) {
            finite = finite && std::isfinite(sample);
            sumOfSquares += static_cast<double>(sample) * sample;
            peak = std::max(peak, std::fabs(sample));
        }
    }
    double decibels() const { return 10.0 * std::log10(sumOfSquares + 1e-12); }
};

// The twin's path does not depend on the hostile block, so one twin is compared with a poisoned node per
// hostile block: all of them see the same signal, block for block.
class EveryNodeRecovery : public testing::TestWithParam<std::string> {};

TEST_P(EveryNodeRecovery, SoundsAsBeforeASecondAfterAHostileBlock) {
    const std::string& type = GetParam();
    RunningNode twin(type);
    std::vector<std::unique_ptr<RunningNode>> poisoned;
    for (std::size_t i = 0; i < hostileBlocks.size(); ++i) {
        poisoned.push_back(std::make_unique<RunningNode>(type));
    }
    Signal signal;
    auto runAll = [&](const std::vector<float>& input) {
        twin.run(input);
        for (const auto& node : poisoned) {
            node->run(input);
        }
    };
    for (int block = 0; block < warmUpBlocks; ++block) {
        runAll(signal.next());
    }
    for (std::size_t i = 0; i < hostileBlocks.size(); ++i) {
        poisoned[i]->run(std::vector<float>(blockFrames, hostileBlocks[i].value));
    }
    twin.run(signal.next());
    for (int block = 0; block < recoveryBlocks; ++block) {
        runAll(signal.next());
    }

    std::vector<Level> poisonedLevels(hostileBlocks.size());
    Level twinLevel;
    for (int block = 0; block < measuredBlocks; ++block) {
        runAll(signal.next());
        for (const auto channel : {&RunningNode::mono, &RunningNode::left, &RunningNode::right}) {
            twinLevel.add(twin.*channel);
            for (std::size_t i = 0; i < hostileBlocks.size(); ++i) {
                poisonedLevels[i].add((*poisoned[i]).*channel);
            }
        }
    }
    ASSERT_TRUE(twinLevel.finite);
    for (std::size_t i = 0; i < hostileBlocks.size(); ++i) {
        const Level& poisonedLevel = poisonedLevels[i];
        const char* hostile = hostileBlocks[i].name;
        EXPECT_TRUE(poisonedLevel.finite) << type << " after " << hostile;
        EXPECT_NEAR(poisonedLevel.decibels(), twinLevel.decibels(), 6.0) << type << " after " << hostile;
        EXPECT_LE(poisonedLevel.peak, 2.0f * twinLevel.peak + 0.01f) << type << " after " << hostile;
    }
}

INSTANTIATE_TEST_SUITE_P(Registry, EveryNodeRecovery, testing::ValuesIn(registeredTypes()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace every_node_recovery_test
