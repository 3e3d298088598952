#pragma once

#include "kestrane/ai/AiContext.hpp"
#include "kestrane/ai/CallerWaitingThread.hpp"
#include "kestrane/ai/KsAiLogger.hpp"
#include "kestrane/ai/KsAiProcessor.hpp"
#include "kestrane/ai/KsAiStages.hpp"
#include "kestrane/ai/WarmUpFrame.hpp"
#include "kestrane/core/EngineLog.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

namespace kestrane::ai {

inline std::int64_t monotonicNanoseconds() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A strategy whose models allocate inside a run (ONNX Runtime's bookkeeping) says so with a member
// `static constexpr bool allocatesWhileRunning = true`.
template <class TStrategy>
constexpr bool allocatesWhileRunning() {
    if constexpr (requires { TStrategy::allocatesWhileRunning; }) {
        return TStrategy::allocatesWhileRunning;
    } else {
        return false;
    }
}

// A strategy whose frame comes in steps (the nodes before a band vocoder, then its bands): stepCount() steps,
// processStep(context, i) for i from 0 in order making one frame, as process(context) does at once.
template <class TStrategy>
concept SteppedStrategy = requires(TStrategy strategy, typename TStrategy::Context& context, std::size_t step) {
    { strategy.stepCount() } -> std::convertible_to<std::size_t>;
    strategy.processStep(context, step);
};

// The processor form that runs the model inline, for the thread that calls process (the audio thread):
// each block runs as many frames as it takes to cover it. Where the strategy allocates while it runs, a
// block's frames run on a thread of their own while the caller waits, one hand-over per block whatever
// the frames and models in it. A stepped strategy's frames are spread over the blocks instead: where blocks
// and hops do not line up, so that now and then a block would need two frames, each block runs about the
// steps its share of frames takes, the next frame begun as soon as its input is there, and the output
// comes one frame later to make room for that. A run that fails on the frame thread is caught there and
// logged with its reason; the caller learns of it through hasFailed, never through an exception, whose
// journey to the audio thread would allocate there. Concrete processors add their parameters.
template <class TStrategy>
class KsAiProcessorMonolithic : public KsAiProcessor<TStrategy> {
public:
    using Context = typename TStrategy::Context;
    static_assert(AiContext<Context>);
    // A block's frames are computed within the call that asks for its output.
    static constexpr bool runsInline = true;

    // warmUp: one frame through the chain first (runWarmUpFrame).
    template <class Settings>
    explicit KsAiProcessorMonolithic(const Settings& settings, bool warmUp = false)
        : context_(settings),
          strategy_(context_),
          inputStage_(context_.inputRatio(), needsResampling(context_), context_.audioRing().input().capacity()),
          outputStage_(context_.outputRatio(), needsOutputResampling(context_), context_.outputFrame().size()) {
        if constexpr (allocatesWhileRunning<TStrategy>()) {
            frameThread_ = std::make_unique<CallerWaitingThread>([this] { runFramesOnTheFrameThread(); });
        }
        if (warmUp) {
            runWarmUpFrame(strategy_, context_);
        }
    }

    void start() override {}
    void stop() override {}
    void onDropout(std::size_t) override {}
    void resetModel() override {
        strategy_.reset(context_);
        spread_.inProgress = false;
    }

    std::size_t process(float* samples, std::size_t count) override {
        core::RingBuffer& rings = context_.audioRing();
        lastPushSucceeded_.store(inputStage_.push(rings.input(), samples, count), std::memory_order_relaxed);
        if constexpr (SteppedStrategy<TStrategy>) {
            const std::size_t needed = runSteps(count);
            if (rings.output().size() < needed) {
                return 0;
            }
            spread_.delivering = true;
            return rings.output().read(samples, count);
        }
        if (failed_.load(std::memory_order_acquire)) {
            return 0;
        }
        if (needsFrame(count)) {
            if (frameThread_ != nullptr) {
                blockCount_ = count;
                frameThread_->run();
                if (failed_.load(std::memory_order_acquire)) {
                    return 0;
                }
            } else {
                runFrames(count);
            }
        }
        return rings.output().read(samples, count);
    }

    // Runs at once, here; the result means nothing in this form.
    bool enqueueCommand(std::function<void()> command) override {
        command();
        return true;
    }

    const Context& getContext() const override { return context_; }
    Context& getMutableContext() override { return context_; }

    void setOutputBufferPolicy(int) override {
        KsAiLogger::instance().log(2,
                                   "KsAiProcessorMonolithic::setOutputBufferPolicy called, but no output buffer policy "
                                   "applies to this kind of processor");
    }

    bool hasFailed() const override { return failed_.load(std::memory_order_acquire); }
    bool hasInputOverrun() const override { return !lastPushSucceeded_.load(std::memory_order_relaxed); }
    float getProcessingTimeMicros() const override {
        return static_cast<float>(lastProcessingMicros_.load(std::memory_order_relaxed));
    }

protected:
    TStrategy& strategy() { return strategy_; }

private:
    bool needsFrame(std::size_t count) {
        core::RingBuffer& rings = context_.audioRing();
        return rings.input().size() >= strategy_.requiredInputSize && rings.output().size() < count;
    }

    // Runs steps while a frame is under way or the next one's input is queued, as long as the block's output
    // is short or the block has run fewer steps than its share; returns the output the block needs.
    std::size_t runSteps(std::size_t count) {
        core::RingBuffer& rings = context_.audioRing();
        const double frames = static_cast<double>(count) * context_.inputRatio() / static_cast<double>(context_.hopSize());
        const bool linedUp = std::abs(frames - std::round(frames)) < 1e-6;
        const std::size_t frameOutput = static_cast<std::size_t>(
            std::ceil(static_cast<double>(context_.outputFrame().size()) * context_.outputRatio()));
        const std::size_t needed = count + (spread_.delivering || linedUp ? 0 : frameOutput);
        const auto share = static_cast<std::size_t>(std::ceil(frames * static_cast<double>(strategy_.stepCount())));
        for (std::size_t ran = 0; spread_.inProgress || rings.input().size() >= strategy_.requiredInputSize; ++ran) {
            if (ran >= share && rings.output().size() >= needed) {
                break;
            }
            if (!spread_.inProgress) {
                fillInputWindow(rings.input(), context_.inputWindow());
                spread_ = {true, spread_.delivering, 0, 0};
            }
            const std::int64_t start = monotonicNanoseconds();
            strategy_.processStep(context_, spread_.nextStep++);
            spread_.nanoseconds += monotonicNanoseconds() - start;
            if (spread_.nextStep == strategy_.stepCount()) {
                lastProcessingMicros_.store(spread_.nanoseconds / 1000, std::memory_order_relaxed);
                const std::size_t queuedInput = rings.input().size();
                const std::size_t queuedOutput = rings.output().size();
                outputStage_.emit(context_.outputFrame(), rings, context_.hopSize());
                spread_.inProgress = false;
                // A frame that neither consumed input nor gave output would repeat forever.
                if (rings.input().size() == queuedInput && rings.output().size() == queuedOutput) {
                    break;
                }
            }
        }
        return needed;
    }

    void runFramesOnTheFrameThread() noexcept {
        try {
            runFrames(blockCount_);
        } catch (const std::exception& failure) {
            noteFailure(failure.what());
        } catch (...) {
            noteFailure("unknown exception");
        }
    }

    // On the frame thread, which may allocate: the caller waits for it and does neither.
    void noteFailure(const char* reason) noexcept {
        try {
            core::EngineLog::error(std::string("AI processor: a run of the model failed (") + reason +
                                   "); the voice passes its input through");
        } catch (const std::bad_alloc&) {
            core::EngineLog::error("AI processor: a run of the model failed; the voice passes its input through");
        }
        failed_.store(true, std::memory_order_release);
    }

    void runFrames(std::size_t count) {
        core::RingBuffer& rings = context_.audioRing();
        while (needsFrame(count)) {
            const std::size_t queuedInput = rings.input().size();
            const std::size_t queuedOutput = rings.output().size();
            fillInputWindow(rings.input(), context_.inputWindow());
            const std::int64_t start = monotonicNanoseconds();
            strategy_.process(context_);
            lastProcessingMicros_.store((monotonicNanoseconds() - start) / 1000, std::memory_order_relaxed);
            outputStage_.emit(context_.outputFrame(), rings, context_.hopSize());
            // A frame that neither consumed input nor gave output would repeat forever.
            if (rings.input().size() == queuedInput && rings.output().size() == queuedOutput) {
                break;
            }
        }
    }

    Context context_;
    TStrategy strategy_;
    KsAiInputStage inputStage_;
    KsAiOutputStage outputStage_;
    std::atomic<std::int64_t> lastProcessingMicros_{0};
    std::atomic<bool> lastPushSucceeded_{false};
    std::atomic<bool> failed_{false};  // set by the frame thread, once
    // The stepped form's frame under way.
    struct Spread {
        bool inProgress = false;
        bool delivering = false;  // output has started: the frame of room is in the ring
        std::size_t nextStep = 0;
        std::int64_t nanoseconds = 0;  // the frame's steps so far
    } spread_;
    std::size_t blockCount_ = 0;  // the caller's, read by the frame thread while the caller waits
    std::unique_ptr<CallerWaitingThread> frameThread_;  // last: stopped before anything it uses goes
};

}  // namespace kestrane::ai
