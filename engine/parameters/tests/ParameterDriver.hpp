#pragma once

// Drives one parameter the way the audio graph drives its parameters in each sub-block: commit what the
// commands changed, tick, commit again. Tables of tick numbers compare the pushes against expectations.
#include "kestrane/testing/RecordingNode.hpp"

#include "kestrane/graph/FAudioParam.hpp"

#include <cstdint>
#include <vector>

inline constexpr std::uint32_t subBlockFrames = 256;

struct DrivenParameter {
    explicit DrivenParameter(kestrane::core::parameters::FAudioParam& driven, int targetId = 7) : parameter(driven) {
        parameter.addTarget(&target, targetId);
    }

    // The numbers pushed by one sub-block.
    std::vector<float> cycle(std::uint32_t frames = subBlockFrames) {
        target.numbers.clear();
        parameter.commit();
        parameter.tick(frames);
        parameter.commit();
        std::vector<float> pushed;
        for (const auto& [id, number] : target.numbers) {
            pushed.push_back(number);
        }
        return pushed;
    }

    // The numbers pushed by a commit alone (after inputs were set).
    std::vector<float> commit() {
        target.numbers.clear();
        parameter.commit();
        std::vector<float> pushed;
        for (const auto& [id, number] : target.numbers) {
            pushed.push_back(number);
        }
        return pushed;
    }

    // The numbers (from 1) of the sub-blocks, among the next `count`, in which `number` was pushed.
    std::vector<int> cyclesPushing(float number, int count, std::uint32_t frames = subBlockFrames) {
        std::vector<int> found;
        for (int i = 1; i <= count; ++i) {
            for (float pushed : cycle(frames)) {
                if (pushed == number) {
                    found.push_back(i);
                    break;
                }
            }
        }
        return found;
    }

    RecordingNode target;
    kestrane::core::parameters::FAudioParam& parameter;
};

inline kestrane::core::nodes::NodeConstructorContext contextAt(float sampleRate) {
    kestrane::core::nodes::NodeConstructorContext context;
    context.sampleRate = sampleRate;
    return context;
}
