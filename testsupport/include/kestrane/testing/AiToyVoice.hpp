/*
 * Supplies a pass-through voice for testing the monolithic and the consumer-producer processor
 * with the same context and strategy. ToyStrategy reads the context's window, scales its oldest
 * samples by the gain and writes them to the frame, which outputFrame exposes, so at gain 1 the
 * expected output is the input itself. Contexts log their construction and destruction in
 * ToyLifecycle, one log shared by the whole program. sine generates test input, and fitSine with
 * expectTheInputSine judges what came out.
 */
#pragma once

#include "kestrane/ai/KsAiProcessorConsumerProducer.hpp"
#include "kestrane/ai/KsAiProcessorMonolithic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kestrane::ai::testing {

struct ToySettings {
    int engineRate = 48000;
    int modelRate = 24000;
    std::size_t window = 480;
    std::size_t hop = 240;
    std::size_t ringCapacity = 10240;
    // "broken" fails to load; anything else loads.
    std::string modelDescriptor = "toy";
};

// Which toy contexts were built and destroyed, in order, and on which thread.
struct ToyLifecycle {
    // Function-local statics are initialized on first use, even when several threads arrive
    // together, and all files including this header share the one mutex and log.
    static std::mutex& mutex() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::string>& events() {
        static std::vector<std::string> log;
        return log;
    }
    static void note(std::string event) {
        const std::lock_guard lock(mutex());
        events().push_back(std::move(event));
    }
    // Returns the log and leaves it empty under one lock, so no event is lost or reported twice
    // between calls.
    static std::vector<std::string> taken() {
        const std::lock_guard lock(mutex());
        return std::exchange(events(), {});
    }
};

// A family context of the smallest kind: rings, window and frame.
class ToyContext {
public:
    // Throws before noting anything; as a destructor does not run for a throwing constructor, a
    // "broken" context leaves neither a "built" nor a "destroyed" event.
    explicit ToyContext(const ToySettings& settings)
        : settings_(settings), rings_(settings.ringCapacity), window_(settings.window), frame_(settings.hop) {
        if (settings.modelDescriptor == "broken") {
            throw std::runtime_error("broken toy model");
        }
        builtOn = std::this_thread::get_id();
        ToyLifecycle::note("built " + settings.modelDescriptor);
    }
    ~ToyContext() { ToyLifecycle::note("destroyed " + settings_.modelDescriptor); }
    ToyContext(const ToyContext&) = delete;
    ToyContext& operator=(const ToyContext&) = delete;

    int engineSampleRate() const { return settings_.engineRate; }
    int modelSampleRate() const { return settings_.modelRate; }
    // With the default rates this is 24000 / 48000 = 0.5, and outputRatio is its inverse, 2.
    float inputRatio() const {
        return static_cast<float>(settings_.modelRate) / static_cast<float>(settings_.engineRate);
    }
    float outputRatio() const {
        return static_cast<float>(settings_.engineRate) / static_cast<float>(settings_.modelRate);
    }
    core::RingBuffer& audioRing() { return rings_; }
    std::span<float> inputWindow() { return window_; }
    std::span<const float> outputFrame() const { return frame_; }
    std::size_t hopSize() const { return settings_.hop; }

    std::vector<float>& frame() { return frame_; }
    const std::vector<float>& window() const { return window_; }

    // What the strategy did, for the tests to see.
    std::atomic<int> frames{0};
    // Atomic, like frames, so a test may read the counts while another thread processes.
    std::atomic<int> resets{0};
    std::thread::id builtOn;
    float gain = 1.0f;

private:
    ToySettings settings_;
    core::RingBuffer rings_;
    std::vector<float> window_;
    std::vector<float> frame_;
};

// Passes the oldest hop of each window on: the output stream is the input stream.
class ToyStrategy {
public:
    using Context = ToyContext;
    explicit ToyStrategy(ToyContext& context) : requiredInputSize(context.window().size()) {}

    void process(ToyContext& context) {
        // Reads as many samples as the frame holds, so the hop must not exceed the window: by
        // default the first 240 of 480.
        std::transform(context.window().begin(), context.window().begin() + context.frame().size(),
                       context.frame().begin(), [&](float sample) { return sample * context.gain; });
        context.frames.fetch_add(1);
    }
    void reset(ToyContext& context) { context.resets.fetch_add(1); }

    std::size_t requiredInputSize;
};

template <class Form>
class ToyProcessor : public Form {
public:
    using Form::Form;
    // One parameter, "gain", id 0.
    int getParameterId(const char* name) const override { return std::string_view(name) == "gain" ? 0 : -1; }
    void setParameter(int id, float value) override {
        if (id == 0) {
            // The base class depends on the template parameter, so the inherited member is found
            // only through this->.
            this->getMutableContext().gain = value;
        }
    }
    const std::vector<ParameterDescriptor>& getParameterDescriptors() const override { return descriptors_; }

private:
    std::vector<ParameterDescriptor> descriptors_;
};

using ToyMonolithic = ToyProcessor<KsAiProcessorMonolithic<ToyStrategy>>;
using ToyConsumerProducer = ToyProcessor<KsAiProcessorConsumerProducer<ToyStrategy>>;

// start counts samples, not seconds: a block of 480 made with start 480 continues the phase of one
// made with start 0.
inline std::vector<float> sine(double frequency, int rate, std::size_t count, double start = 0) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * frequency * (start + i) / rate));
    }
    return samples;
}

// How far samples are from the best-fitting sine of that frequency (RMS of the residual), and that sine's
// amplitude.
struct SineFit {
    double amplitude = 0;
    double residualRms = 0;
};

// Projects the samples onto a sine and a cosine, so the phase of the signal does not matter. Needs
// at least one sample, and is most exact over whole periods (48 samples for 1 kHz at 48 kHz).
inline SineFit fitSine(std::span<const float> samples, double frequency, int rate) {
    double s = 0, c = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double phase = 2 * std::numbers::pi * frequency * i / rate;
        s += samples[i] * std::sin(phase);
        c += samples[i] * std::cos(phase);
    }
    // A squared sine averages 1/2, so the factor 2 / count turns the sum into an amplitude.
    s *= 2.0 / samples.size();
    c *= 2.0 / samples.size();
    double residual = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double phase = 2 * std::numbers::pi * frequency * i / rate;
        const double error = samples[i] - (s * std::sin(phase) + c * std::cos(phase));
        residual += error * error;
    }
    return {std::hypot(s, c), std::sqrt(residual / samples.size())};
}

// Half a second or more of output, past the converters' first 100 ms, is the input's 1 kHz sine at 48 kHz
// (amplitude 0.5) within 1 % of full scale.
inline void expectTheInputSine(const std::vector<float>& output) {
    // Also keeps the subtraction of 4800 below from wrapping around. A failed ASSERT leaves only
    // this function; the calling test goes on.
    ASSERT_GT(output.size(), 24000u);
    const SineFit fit = fitSine(std::span<const float>(output.data() + 4800, output.size() - 4800), 1000, 48000);
    EXPECT_NEAR(fit.amplitude, 0.5, 0.01);
    EXPECT_LT(fit.residualRms, 0.01);
}

}  // namespace kestrane::ai::testing
