#pragma once

#include "kestrane/graph/FAudioParam.hpp"
#include "kestrane/parameters/InsideSwitch.hpp"
#include "kestrane/parameters/PointInArea.hpp"

namespace kestrane::core::parameters {

// The window parameter for a point (x, y) (ids 2, 5) and a rectangle (ids 3, 4, 6, 7): send mode id 8,
// every update id 9, in-number id 10, out-number id 11. The output number follows the state in every
// send mode; only the sending depends on the mode.
class FAudioParamInArea : public FAudioParam {
public:
    explicit FAudioParamInArea(const nodes::NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    int setParameter(int id, float value) override;
    void update() override;

private:
    PointInArea area_;
    InsideSwitch switch_;
};

}  // namespace kestrane::core::parameters
