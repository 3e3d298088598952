#pragma once

#include "kestrane/graph/FAudioNode.hpp"

namespace kestrane::core::nodes {

// Hands the block to the external-processing callback that the host registered with the engine, with the
// node's index so that one callback can serve several extern nodes. Stereo is averaged into one channel
// first. Without an engine or a callback the block passes unchanged.
class FAudioNodeExtern : public FAudioNode {
public:
    static constexpr int indexId = 2;

    FAudioNodeExtern();
    explicit FAudioNodeExtern(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    // 2: the index [0, 100].
    int setParameter(int id, float value) override;

private:
    static const Setting settings[];
    VariableInteger index_;
    EngineServices* engine_;
};

}  // namespace kestrane::core::nodes
