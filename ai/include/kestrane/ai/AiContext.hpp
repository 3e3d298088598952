#pragma once

#include "kestrane/core/FloatRing.hpp"

#include <concepts>
#include <cstddef>
#include <span>

namespace kestrane::ai {

// What the processor forms need of a family's context: the two rates and their ratios, the ring pair
// between the audio thread and the model, the input window the first node reads, the output frame the
// last node writes, and the hop (input samples consumed per frame).
template <class T>
concept AiContext = requires(T& context, const T& constContext) {
    { constContext.engineSampleRate() } -> std::convertible_to<int>;
    { constContext.modelSampleRate() } -> std::convertible_to<int>;
    { constContext.inputRatio() } -> std::convertible_to<float>;
    { constContext.outputRatio() } -> std::convertible_to<float>;
    { context.audioRing() } -> std::same_as<core::RingBuffer&>;
    { context.inputWindow() } -> std::same_as<std::span<float>>;
    { constContext.outputFrame() } -> std::same_as<std::span<const float>>;
    { constContext.hopSize() } -> std::convertible_to<std::size_t>;
};

template <AiContext TContext>
bool needsResampling(const TContext& context) {
    return context.engineSampleRate() != context.modelSampleRate();
}

// A model may speak at another rate than it hears (its output ratio says so).
template <AiContext TContext>
bool needsOutputResampling(const TContext& context) {
    return context.outputRatio() != 1.0f;
}

}  // namespace kestrane::ai
