#pragma once

#include "kestrane/graph/FAudioParam.hpp"

namespace kestrane::core::parameters {

// Pushes whatever was last written to either of its two inputs (ids 2 and 3), unclamped. Its value
// (id 1) is stored but never pushed. The output starts at 1.
class FAudioParamSet : public FAudioParam {
public:
    explicit FAudioParamSet(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameter(int id, float value) override;
    void update() override;
};

}  // namespace kestrane::core::parameters
