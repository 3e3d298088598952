#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/FAudioNode.hpp"

#include <cstdint>

namespace kestrane::core::nodes {

// A send or return on one channel of the FeedbackBus, for loops and long echoes across a graph (or
// between graphs). A sender writes each block into its channel and passes it on unchanged; a receiver
// mixes the channel, read `delay` behind the sender's last block, into its own signal (limited to full
// scale). A receiver that runs before the sender of its channel hears the previous block. A sender that
// goes away hands its channel to the engine's slot-release queue, so the next voice does not hear the
// old one's tail; built without an engine it leaves the channel as it is.
class VAudioNodeFeedback : public FAudioNode {
public:
    static constexpr int delayId = 2;
    static constexpr int returnLevelId = 3;
    static constexpr int channelId = 4;
    static constexpr int inputLevelId = 5;
    static constexpr int modeId = 6;

    static constexpr int returnMode = 0;
    static constexpr int sendMode = 1;

    VAudioNodeFeedback();
    explicit VAudioNodeFeedback(const NodeConstructorContext& context);
    ~VAudioNodeFeedback() override;

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;

    // The delay in frames, rounded to nearest.
    std::int32_t delayFrames() const;

private:
    static const Setting settings[];
    void send(const float* left, const float* right, std::size_t frames);
    void receive(float* left, float* right, std::size_t frames) const;

    VariableFloat delay_;
    VariableFloat returnLevel_;
    VariableInteger channel_;
    VariableFloat inputLevel_;
    VariableInteger mode_;
    EngineServices* engine_;
};

}  // namespace kestrane::core::nodes
