#pragma once

#include "kestrane/graph/FAudioParam.hpp"

namespace kestrane::core::parameters {

// Carries the processing block size (id 2, 32 to 4096 frames) and asks the engine for a smaller one; a
// larger request only changes the setting. It pushes nothing.
class VAudioParamSettings : public FAudioParam {
public:
    explicit VAudioParamSettings(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameter(int id, float value) override;
    void update() override {}

private:
    VariableInteger blockSize_;
    EngineServices* engine_;
};

}  // namespace kestrane::core::parameters
