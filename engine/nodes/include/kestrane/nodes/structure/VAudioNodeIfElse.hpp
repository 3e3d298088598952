#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/FAudioNodeWithChildren.hpp"

#include <vector>

namespace kestrane::core::nodes {

// Chooses between two chains by comparing two numbers (usually driven by graph parameters): it fades
// towards its first child while the comparison holds and towards its second while it does not. Both
// children always process the block, enabled or not; further children take no part. The mix moves
// once per block by 1000 / sampleRate, in mono as in stereo. Blocks longer than the block size given
// are processed in pieces of that size.
class VAudioNodeIfElse : public FAudioNodeWithChildrenNode {
public:
    static constexpr int rightId = 3;
    static constexpr int leftId = 4;
    static constexpr int comparisonId = 5;

    enum Comparison : int { Equal = 0, NotEqual = 1, Less = 2, Greater = 3, LessOrEqual = 4, GreaterOrEqual = 5 };

    VAudioNodeIfElse();
    explicit VAudioNodeIfElse(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    int setParameter(int id, float value) override;
    void setBlockSize(std::size_t maxFrames) override;

    // A NaN operand makes every comparison but "not equal" hold.
    bool conditionHolds() const;
    float getMix() const noexcept { return mix_; }

private:
    static const Setting settings[];
    void moveMix();
    FAudioNode* branch(std::size_t index) const;

    VariableFloat right_;
    VariableFloat left_;
    VariableInteger comparison_;
    float mix_ = 0.0f;
    std::size_t blockSize_;
    std::vector<float> leftCopy_;
    std::vector<float> rightCopy_;
};

}  // namespace kestrane::core::nodes
