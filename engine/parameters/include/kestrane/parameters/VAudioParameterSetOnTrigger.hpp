#pragma once

#include "kestrane/graph/FAudioParam.hpp"

namespace kestrane::core::parameters {

// Holds an input value (id 2) and pushes it only when triggered (id 3 set non-zero). It also takes the
// base's settings, any of which pushes the held value too.
class VAudioParameterSetOnTrigger : public FAudioParam {
public:
    explicit VAudioParameterSetOnTrigger(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameter(int id, float value) override;
    void update() override;

private:
    VariableFloat input_;
    VariableBoolean trigger_;
};

}  // namespace kestrane::core::parameters
