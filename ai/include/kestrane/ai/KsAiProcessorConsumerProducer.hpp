#pragma once

#include "kestrane/ai/AiConsole.hpp"
#include "kestrane/ai/FunctionQueue.hpp"
#include "kestrane/ai/KsAiProcessorMonolithic.hpp"
#include "kestrane/ai/OutputBufferPolicies.hpp"
#include "kestrane/ai/WarmUpFrame.hpp"
#include "kestrane/core/EngineLog.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kestrane::ai {

// The processor form that keeps inference off the audio thread: process only queues input, wakes the
// worker and takes finished output through the selected output-buffer policy; a worker thread runs a
// frame whenever enough input is queued, after the commands queued for it. The audio thread never waits,
// locks or allocates here.
template <class TStrategy>
class KsAiProcessorConsumerProducer : public KsAiProcessor<TStrategy> {
public:
    using Context = typename TStrategy::Context;
    static_assert(AiContext<Context>);
    static constexpr std::size_t commandSlots = 512;
    // The worker computes frames beside the calls; a call only queues and takes.
    static constexpr bool runsInline = false;

    template <class Settings>
    KsAiProcessorConsumerProducer(const Settings& settings, bool warmUp)
        : context_(settings),
          strategy_(context_),
          requiredInput_(strategy_.requiredInputSize),
          inputStage_(context_.inputRatio(), needsResampling(context_), context_.audioRing().input().capacity()),
          outputStage_(context_.outputRatio(), needsOutputResampling(context_), context_.outputFrame().size()),
          policies_(1024, 4096, 4096),
          dropoutPolicy_(2 * context_.hopSize() + requiredInput_),
          passThrough_(context_.outputFrame().size(), 0.0f) {
        setOutputBufferPolicy(0);
        if (warmUp) {
            runWarmUpFrame(strategy_, context_);
        }
    }

    ~KsAiProcessorConsumerProducer() override { stop(); }

    void start() override {
        if (!stopped_.exchange(false)) {
            return;
        }
        try {
            worker_ = std::thread([this] { workerLoop(); });
        } catch (const std::system_error&) {
            stopped_.store(true);
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
    }

    void stop() override {
        if (stopped_.exchange(true)) {
            return;
        }
        wake();
        worker_.join();
        AiConsole::flush();
    }

    std::size_t process(float* samples, std::size_t count) override {
        const bool pushed = inputStage_.push(context_.audioRing().input(), samples, count);
        wake();
        lastPushSucceeded_.exchange(pushed);
        return policies_.currentPolicy().pull(context_, samples, count);
    }

    bool enqueueCommand(std::function<void()> command) override { return commands_.push(std::move(command)); }

    const Context& getContext() const override { return context_; }
    Context& getMutableContext() override { return context_; }

    void setOutputBufferPolicy(int id) override {
        if (!policies_.isRegistered(id)) {
            KsAiLogger::instance().log(
                2, "KsAiProcessorConsumerProducer<TStrategy>::setOutputBufferPolicy => received value (" +
                       std::to_string(id) + ") is not a valid output buffer policy id. Ignoring change");
            return;
        }
        policies_.select(id);
        AiConsole::queueLine({"Output Buffer Policy changed to ", policies_.currentPolicy().getName()});
        AiConsole::flush();
    }

    // On the worker, through enqueueCommand: only the worker moves the input ring's read position.
    void onDropout(std::size_t count) override { dropoutPolicy_.onDropout(context_, count); }
    void resetModel() override { strategy_.reset(context_); }

    // A run that fails costs its frame only (failedRuns).
    bool hasFailed() const override { return false; }
    bool hasInputOverrun() const override { return !lastPushSucceeded_.load(std::memory_order_relaxed); }
    float getProcessingTimeMicros() const override {
        return static_cast<float>(lastProcessingMicros_.load(std::memory_order_relaxed));
    }

    const OutputBufferPolicyRegistry<Context>& policies() const { return policies_; }
    // Runs of the model that failed on the worker; any thread may read it.
    std::uint64_t failedRuns() const { return failedRuns_.load(std::memory_order_relaxed); }

private:
    // Every change the worker must see (input queued, stop) bumps the wake-up count before waking it; the
    // worker reads the count before it checks, so a change between its check and its sleep ends the sleep
    // at once and no wake-up is lost.
    void wake() noexcept {
        wakeUps_.fetch_add(1, std::memory_order_release);
        wakeUps_.notify_one();
    }

    void workerLoop() {
        core::FloatRing& input = context_.audioRing().input();
        while (true) {
            // The count is read before the stop flag: a stop between the two then leaves a count the
            // sleep below does not match.
            const std::uint32_t seen = wakeUps_.load(std::memory_order_acquire);
            if (stopped_.load(std::memory_order_acquire))
                break;
            if (input.size() < requiredInput_) {
                wakeUps_.wait(seen, std::memory_order_acquire);
                continue;
            }
            fillInputWindow(input, context_.inputWindow());
            const std::int64_t start = monotonicNanoseconds();
            const bool ran = runFrame();
            lastProcessingMicros_.store((monotonicNanoseconds() - start) / 1000, std::memory_order_relaxed);
            outputStage_.emit(ran ? context_.outputFrame() : passThroughFrame(), context_.audioRing(),
                              context_.hopSize());
            AiConsole::flush();
        }
    }

    // The queued commands and one run of the chain. A failure costs that frame only: the voice passes the
    // audio through for it and the next frame runs the model again, as a LuConv network run that fails does.
    bool runFrame() noexcept {
        try {
            commands_.runAll();
            strategy_.process(context_);
            return true;
        } catch (const std::exception& failure) {
            noteFailedRun(failure.what());
        } catch (...) {
            noteFailedRun("unknown exception");
        }
        return false;
    }

    // The first failure is logged with its reason; the rest are counted.
    void noteFailedRun(const char* reason) noexcept {
        if (failedRuns_.fetch_add(1, std::memory_order_relaxed) != 0) {
            return;
        }
        try {
            core::EngineLog::error(std::string("AI processor worker: a run of the model failed (") + reason +
                                   "); its frames pass the input through");
        } catch (const std::bad_alloc&) {
            core::EngineLog::error("AI processor worker: a run of the model failed; its frames pass the input through");
        }
    }

    // The newest hop of the input window when the model hears and speaks at one rate, silence otherwise.
    std::span<const float> passThroughFrame() noexcept {
        std::fill(passThrough_.begin(), passThrough_.end(), 0.0f);
        const std::span<const float> window = context_.inputWindow();
        if (passThrough_.size() == context_.hopSize()) {
            const std::size_t count = std::min(window.size(), passThrough_.size());
            std::copy(window.end() - static_cast<std::ptrdiff_t>(count), window.end(),
                      passThrough_.end() - static_cast<std::ptrdiff_t>(count));
        }
        return passThrough_;
    }

    Context context_;
    TStrategy strategy_;
    std::size_t requiredInput_;
    KsAiInputStage inputStage_;
    KsAiOutputStage outputStage_;
    OutputBufferPolicyRegistry<Context> policies_;
    AudioDropoutPolicyDiscard<Context> dropoutPolicy_;
    std::vector<float> passThrough_;  // the frame of a failed run
    std::atomic<std::uint64_t> failedRuns_{0};
    std::atomic<std::int64_t> lastProcessingMicros_{0};
    std::atomic<std::uint32_t> wakeUps_{0};
    std::thread worker_;
    std::atomic<bool> stopped_{true};
    FunctionQueue commands_{commandSlots};
    std::atomic<bool> lastPushSucceeded_{false};
};

}  // namespace kestrane::ai
