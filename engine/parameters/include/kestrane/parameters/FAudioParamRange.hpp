#pragma once

#include "kestrane/graph/FAudioParam.hpp"

namespace kestrane::core::parameters {

// Maps its input (id 1) linearly from the input range (ids 2, 3) to the output range (ids 4, 5), without
// limiting: inputs outside the input range extrapolate. An empty input range sends the output maximum.
class FAudioParamRange : public FAudioParam {
public:
    explicit FAudioParamRange(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    void update() override;

private:
    VariableFloat inputMinimum_;
    VariableFloat inputMaximum_;
    VariableFloat outputMinimum_;
    VariableFloat outputMaximum_;
};

}  // namespace kestrane::core::parameters
