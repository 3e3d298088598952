/*
 * Gives tests a node whose output can be worked out by hand: both entry points rewrite their
 * buffers in place through one shared routine and count once per call, so a stereo block adds one
 * to the count, not two.
 */
#pragma once

#include "kestrane/graph/FAudioNode.hpp"

#include <cstddef>

// value := value * scale + offset on every sample of both channels; records how often it ran.
class AffineNode : public kestrane::core::nodes::FAudioNode {
public:
    AffineNode(float scale, float offset) : scale_(scale), offset_(offset) {}

    void processMono(float* samples, std::size_t frames) noexcept override {
        apply(samples, frames);
        ++calls;
    }
    void processStereo(float* left, float* right, std::size_t frames) noexcept override {
        apply(left, frames);
        apply(right, frames);
        ++calls;
    }

    int calls = 0;

private:
    void apply(float* samples, std::size_t frames) const {
        for (std::size_t i = 0; i < frames; ++i) {
            samples[i] = samples[i] * scale_ + offset_;
        }
    }

    float scale_;
    float offset_;
};
