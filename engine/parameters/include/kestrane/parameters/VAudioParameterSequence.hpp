#pragma once

#include "kestrane/graph/FAudioParam.hpp"

#include <cstdint>

namespace kestrane::core::parameters {

// Steps through a list of values (id 2, '|'-separated, appended to what is there), one per trigger (id 1
// set to 1); with loop (id 3) it wraps at the end, otherwise it stays at the last value. Setting reset
// (id 4) to any number restarts at the first value.
class VAudioParameterSequence : public FAudioParam {
public:
    explicit VAudioParameterSequence(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameter(int id, float value) override;
    int setParameterEx(int id, std::string_view text, std::string_view contentFolder) override;

private:
    void step();

    VariableBoolean trigger_;
    VariableFloatList values_;
    VariableBoolean loop_;
    VariableString reset_;
    std::uint64_t next_ = 0;
};

}  // namespace kestrane::core::parameters
