#pragma once

#include "kestrane/ai/ParameterDescriptor.hpp"

#include <cstddef>
#include <functional>
#include <vector>

namespace kestrane::ai {

// What an AI graph node sees of its processor: blocks of mono engine-rate samples in, the model's output
// out (all of the block, or nothing yet), parameters and commands for the thread that runs the model.
template <class TStrategy>
class KsAiProcessor {
public:
    using Context = typename TStrategy::Context;

    virtual ~KsAiProcessor() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Overwrites samples with count output samples and returns count, or returns 0 leaving them untouched.
    virtual std::size_t process(float* samples, std::size_t count) = 0;
    // Runs the command on the thread that runs the model, before its next frame; false when it was dropped.
    virtual bool enqueueCommand(std::function<void()> command) = 0;
    virtual const Context& getContext() const = 0;
    virtual Context& getMutableContext() = 0;
    virtual void setOutputBufferPolicy(int id) = 0;
    // The caller had no output for a block of count samples.
    virtual void onDropout(std::size_t count) = 0;
    // Clears the model's signal state (recurrent states, overlap buffers), as after a fault in its output; on
    // the thread that runs the model, through enqueueCommand.
    virtual void resetModel() = 0;
    // A run of the model failed where it cannot throw to the caller (a frame thread the audio thread waits
    // for: an exception brought to the audio thread allocates there); the processor gives no more output.
    virtual bool hasFailed() const = 0;
    // The input of the last process call found no room.
    virtual bool hasInputOverrun() const = 0;
    virtual float getProcessingTimeMicros() const = 0;
    // -1 for a name the processor has no parameter for.
    virtual int getParameterId(const char* name) const = 0;
    // Ids other than those getParameterId handed out are ignored.
    virtual void setParameter(int id, float value) = 0;
    virtual const std::vector<ParameterDescriptor>& getParameterDescriptors() const = 0;
};

}  // namespace kestrane::ai
