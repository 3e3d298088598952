#pragma once

#include "kestrane/graph/FAudioParam.hpp"

namespace kestrane::core::parameters {

// Keeps two inputs (ids 2 and 3) and pushes whichever was set last. The output starts at 1.
class FAudioParamAny : public FAudioParam {
public:
    explicit FAudioParamAny(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameter(int id, float value) override;
    void update() override;

private:
    VariableFloat inputA_;
    VariableFloat inputB_;
};

}  // namespace kestrane::core::parameters
