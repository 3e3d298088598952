#pragma once

#include "kestrane/graph/FAudioNode.hpp"

namespace kestrane::core::nodes {

// Leaves a mono block as it is; turns a stereo block into mono (the limited average on both channels)
// while its mono setting is on, which is its default.
class FAudioNodeNull : public FAudioNode {
public:
    FAudioNodeNull();
    explicit FAudioNodeNull(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
};

}  // namespace kestrane::core::nodes
