#pragma once

#include "kestrane/graph/FAudioNodeWithChildren.hpp"

#include <array>
#include <vector>

namespace kestrane::core::nodes {

// Runs every enabled child on the same input and outputs the weighted sum, limited to [-1, 1]. Each list
// position has a volume; children beyond the volume list get an equal share (1 / number of volumes, or
// 1 / number of children without volumes). A list that does not match the children is logged where it is
// set, not while processing.
class FAudioNodeMixN : public FAudioNodeWithChildrenNode {
public:
    static constexpr int volumesId = 2;
    static constexpr int smoothingTimeId = 3;
    // Blocks are taken in slices of this many frames.
    static constexpr std::size_t sliceFrames = 8192;

    FAudioNodeMixN();
    explicit FAudioNodeMixN(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    // 2: the list becomes this one volume [0, 1]; 3: smoothing time [0, 100] ms.
    int setParameter(int id, float value) override;
    // 2: the volume at that list position, when there is one.
    int setParameterElement(int id, int index, float value) override;
    // 2: appends the comma-separated volumes (blanks ignored) to the list.
    int setParameterList(int id, std::string_view commaSeparated) override;

    const std::vector<float>& getVolumes() const noexcept { return volumes_.value; }

private:
    static const Setting settings[];
    void mixSlice(float* left, float* right, std::size_t frames);
    float weightStep(std::size_t position);
    void volumesChanged();

    VariableFloatList volumes_;
    VariableFloat smoothingTime_;
    float coefficient_ = 0.0f;
    std::vector<float> gains_;
    std::array<std::vector<float>, 2> input_;
    std::array<std::vector<float>, 2> childOutput_;
    std::array<std::vector<float>, 2> sum_;
};

}  // namespace kestrane::core::nodes
