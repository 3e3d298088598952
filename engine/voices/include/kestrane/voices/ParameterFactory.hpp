#pragma once

#include "kestrane/core/Factory.hpp"
#include "kestrane/graph/FAudioParam.hpp"
#include "kestrane/graph/NodeConstructorContext.hpp"

#include <string>

namespace kestrane::core::parameters {

// Every parameter type a voice description may name, under its registered type name.
class ParameterFactory : public arch::Factory<std::string, FAudioParam, nodes::NodeConstructorContext> {
public:
    ParameterFactory();
};

}  // namespace kestrane::core::parameters
