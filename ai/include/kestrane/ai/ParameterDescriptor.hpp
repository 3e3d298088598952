#pragma once

#include <cstdint>
#include <string>

namespace kestrane::ai {

// One parameter a voice offers to the user.
struct ParameterDescriptor {
    std::int32_t kind = 0;  // 0 integer, 1 real number, 2 on/off
    float defaultValue = 0.0f;
    float minValue = 0.0f;
    float maxValue = 0.0f;
    std::string name;
    bool isPublic = false;
};

}  // namespace kestrane::ai
