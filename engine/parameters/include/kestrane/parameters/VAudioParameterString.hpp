#pragma once

#include "kestrane/graph/FAudioParam.hpp"

namespace kestrane::core::parameters {

// Pushes a text, set through id 1 or 100, to the text setting of each simple target. It pushes once after
// construction and again after every new text.
class VAudioParameterString : public FAudioParam {
public:
    explicit VAudioParameterString(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameterString(int id, std::string_view text) override;
    std::string_view getStringValue(int id) const override;
    void update() override;

private:
    VariableString string_;
};

}  // namespace kestrane::core::parameters
