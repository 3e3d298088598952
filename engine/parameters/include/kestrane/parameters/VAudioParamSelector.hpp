#pragma once

#include "kestrane/graph/FAudioParam.hpp"

namespace kestrane::core::parameters {

// Sends the item of its '|'-separated list (id 107) that its value (id 1) selects, counted from 0 by
// truncation: it starts in the text-list output mode of the base. Id 106 is a label, only reported.
class VAudioParamSelector : public FAudioParam {
public:
    explicit VAudioParamSelector(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameterString(int id, std::string_view text) override;
    std::string_view getStringValue(int id) const override;

private:
    VariableString label_;
    VariableString items_;
};

}  // namespace kestrane::core::parameters
