#pragma once

#include "kestrane/ai/AiConsole.hpp"
#include "kestrane/ai/AiContext.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace kestrane::ai {

// What a consumer/producer processor does on the worker when the audio thread got no output: drop the
// oldest queued input so the backlog, and with it the delay, stays bounded.
template <AiContext TContext>
class AudioDropoutPolicy {
public:
    virtual ~AudioDropoutPolicy() = default;
    virtual void onDropout(TContext& context, std::size_t count) = 0;
};

template <AiContext TContext>
class AudioDropoutPolicyDiscard : public AudioDropoutPolicy<TContext> {
public:
    explicit AudioDropoutPolicyDiscard(std::size_t threshold) : threshold_(threshold) {}

    // Drops count samples only when at least threshold stay queued afterwards.
    void onDropout(TContext& context, std::size_t count) override {
        core::FloatRing& input = context.audioRing().input();
        const std::size_t queued = input.size();
        if (queued >= count && queued - count >= threshold_) {
            input.skip(count);
        }
    }

private:
    std::size_t threshold_;
};

// When queued output is handed to the audio thread. pull runs on the audio thread: it returns count after
// writing count samples to destination, or 0 without touching it.
template <AiContext TContext>
class OutputBufferPolicy {
public:
    virtual ~OutputBufferPolicy() = default;
    virtual std::size_t pull(TContext& context, float* destination, std::size_t count) = 0;
    virtual const std::string& getName() const = 0;
};

// Output as soon as a block's worth is queued.
template <AiContext TContext>
class OutputBufferPolicyStandard : public OutputBufferPolicy<TContext> {
public:
    std::size_t pull(TContext& context, float* destination, std::size_t count) override {
        return context.audioRing().output().read(destination, count);
    }
    const std::string& getName() const override { return name_; }

private:
    std::string name_ = "Standard";
};

// After a shortfall, output resumes only once a cushion (the target) is queued; the target grows by step
// at each new shortfall and shrinks by step after a long run without one, within [minimum, maximum].
// Its lines are queued on the AI console (it runs on the audio thread).
template <AiContext TContext>
class OutputBufferPolicyDynamic : public OutputBufferPolicy<TContext> {
public:
    static constexpr std::uint32_t calmCallsBeforeLowering = 1720;

    OutputBufferPolicyDynamic(std::size_t minimum, std::size_t maximum, std::size_t step)
        : target_((minimum + maximum) / 2), minimum_(minimum), maximum_(maximum), step_(step) {}

    std::size_t pull(TContext& context, float* destination, std::size_t count) override {
        ++framesWithoutDropout_;
        core::FloatRing& output = context.audioRing().output();
        const std::size_t needed = buffering_ ? target_ : count;
        if (output.size() < needed) {
            if (!buffering_) {
                if (target_ < maximum_) {
                    target_ = std::min(target_ + step_, maximum_);
                    AiConsole::queueLine(
                        {"Increasing the buffer size to ", DecimalText(target_), " to prevent further dropouts"});
                }
                framesWithoutDropout_ = 0;
                AiConsole::queueLine({"Dropout detected, activate buffering"});
                buffering_ = true;
            }
            return 0;
        }
        output.read(destination, count);
        if (framesWithoutDropout_ >= calmCallsBeforeLowering) {
            if (target_ > minimum_) {
                target_ = step_ > target_ ? minimum_ : std::max(target_ - step_, minimum_);
                AiConsole::queueLine({DecimalText(framesWithoutDropout_),
                                      " frames without dropouts, lowering buffer size to ", DecimalText(target_)});
            }
            framesWithoutDropout_ = 0;
        }
        if (buffering_) {
            AiConsole::queueLine({"Buffer full, deactivating buffering"});
            buffering_ = false;
        }
        return count;
    }
    const std::string& getName() const override { return name_; }

    std::size_t target() const noexcept { return target_; }
    bool buffering() const noexcept { return buffering_; }

private:
    std::size_t target_;
    std::size_t minimum_;
    std::size_t maximum_;
    std::size_t step_;
    bool buffering_ = true;
    std::uint32_t framesWithoutDropout_ = 0;
    std::string name_ = "Dynamic Buffer";
};

// The output-buffer policies a processor can select by id: 0 standard, 1 dynamic.
template <AiContext TContext>
class OutputBufferPolicyRegistry {
public:
    OutputBufferPolicyRegistry(std::size_t minimum, std::size_t maximum, std::size_t step) {
        policies_.emplace(0, std::make_unique<OutputBufferPolicyStandard<TContext>>());
        policies_.emplace(1, std::make_unique<OutputBufferPolicyDynamic<TContext>>(minimum, maximum, step));
        select(0);
    }

    bool isRegistered(int id) const { return policies_.find(id) != policies_.end(); }
    // Control thread; the caller checked the id.
    void select(int id) {
        currentId_ = id;
        current_ = &policy(id);
    }
    OutputBufferPolicy<TContext>& currentPolicy() noexcept { return *current_; }
    OutputBufferPolicy<TContext>& policy(int id) const {
        const auto found = policies_.find(id);
        if (found == policies_.end()) {
            throw std::runtime_error("No output buffer policy registered for id " + std::to_string(id));
        }
        return *found->second;
    }
    int currentId() const noexcept { return currentId_; }

private:
    std::unordered_map<int, std::unique_ptr<OutputBufferPolicy<TContext>>> policies_;
    int currentId_ = 0;
    OutputBufferPolicy<TContext>* current_ = nullptr;
};

}  // namespace kestrane::ai
