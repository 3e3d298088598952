#pragma once

#include "kestrane/core/PendingSlotQueue.hpp"
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/EngineServices.hpp"
#include "kestrane/graph/FAudioNode.hpp"
#include "kestrane/graph/FAudioParam.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

// Sets a node's setting by the name voices use for it.
inline int setByName(kestrane::core::nodes::FAudioNode& node, std::string_view name, float value) {
    return node.setParameter(node.getParameterId(name), value);
}

inline std::vector<float> sine(float frequency, float amplitude, float sampleRate, std::size_t frames) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * i / sampleRate));
    }
    return samples;
}

// A tone of `fundamental` Hz with overtones up to the given count falling off as 1/n (0.25 / n).
inline std::vector<float> harmonicTone(double fundamental, float sampleRate, std::size_t frames, int harmonics = 5) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double value = 0.0;
        for (int n = 1; n <= harmonics; ++n) {
            value +=
                0.25 / n * std::sin(2.0 * std::numbers::pi * fundamental * n * static_cast<double>(i) / sampleRate);
        }
        samples[i] = static_cast<float>(value);
    }
    return samples;
}

// Runs the signal through processMono in blocks of blockFrames; returns the output.
inline std::vector<float> runMono(kestrane::core::nodes::FAudioNode& node, std::vector<float> samples,
                                  std::size_t blockFrames = 256) {
    for (std::size_t start = 0; start < samples.size(); start += blockFrames) {
        node.processMono(samples.data() + start, std::min(blockFrames, samples.size() - start));
    }
    return samples;
}

// How long after it enters a tone comes out of a node that has run a second on silence (so any priming is
// over), in milliseconds: the first output sample above 0.05 after the tone starts. -1 when none comes.
inline double toneOnsetDelayMs(kestrane::core::nodes::FAudioNode& node, float rate, float toneHz,
                               std::size_t blockFrames = 256) {
    const auto lead = static_cast<std::size_t>(rate);
    std::vector<float> input(lead, 0.0f);
    for (std::size_t n = 0; n < lead / 2; ++n) {
        input.push_back(0.5f *
                        static_cast<float>(std::sin(2.0 * 3.14159265358979 * toneHz * static_cast<double>(n) / rate)));
    }
    const std::vector<float> out = runMono(node, input, blockFrames);
    for (std::size_t n = lead; n < out.size(); ++n) {
        if (std::fabs(out[n]) > 0.05f) {
            return static_cast<double>(n - lead) * 1000.0 / rate;
        }
    }
    return -1.0;
}

// A graph parameter that notes every value the graph sets on it.
class RecordingParameter : public kestrane::core::parameters::FAudioParam {
public:
    int setParameter(int id, float value) override {
        if (id == kestrane::core::parameters::baseids::value) {
            values.push_back(value);
        }
        return FAudioParam::setParameter(id, value);
    }

    std::vector<float> values;
};

inline RecordingParameter& addRecorder(kestrane::core::AudioGraph& graph, std::string_view name) {
    auto parameter = std::make_unique<RecordingParameter>();
    parameter->setName(name);
    parameter->values.reserve(1 << 16);
    RecordingParameter& recorder = *parameter;
    graph.addParameter(std::move(parameter));
    return recorder;
}

// The engine as nodes see it, with a slot-release queue the test drains itself.
class FakeEngineServices : public kestrane::core::EngineServices {
public:
    std::filesystem::path getContentPath() const override { return contentPath; }
    kestrane::core::PendingSlotQueue& getSlotReleaseQueue() override { return queue; }
    void callExternalProcessor(float* samples, std::size_t frames, int index) override {
        if (externalProcessor) {
            externalProcessor(samples, frames, index);
        }
    }
    std::size_t getBlockSize() const override { return 256; }
    void requestBlockSize(std::size_t) override {}
    std::string_view readPackageFile(std::string_view fileName, std::uint64_t) override {
        const auto found = packageFiles.find(std::string(fileName));
        return found == packageFiles.end() ? std::string_view() : std::string_view(found->second);
    }

    std::filesystem::path contentPath = "/content";
    // The files of the voice package being built, by file name.
    std::map<std::string, std::string> packageFiles;
    kestrane::core::PendingSlotQueue queue;
    std::function<void(float*, std::size_t, int)> externalProcessor;
};
