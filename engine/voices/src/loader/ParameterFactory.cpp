#include "kestrane/voices/ParameterFactory.hpp"

#include "kestrane/parameters/FAudioParamAny.hpp"
#include "kestrane/parameters/FAudioParamIf.hpp"
#include "kestrane/parameters/FAudioParamMath.hpp"
#include "kestrane/parameters/FAudioParamSet.hpp"
#include "kestrane/parameters/VAudioParameterString.hpp"

namespace kestrane::core::parameters {
namespace {

template <class Parameter>
std::unique_ptr<FAudioParam> construct(nodes::NodeConstructorContext context) {
    return std::make_unique<Parameter>(context);
}

std::unique_ptr<FAudioParam> constructPlain(nodes::NodeConstructorContext context) {
    return std::make_unique<FAudioParam>(context, /*registerBaseVariables=*/true);
}

}  // namespace

// In the registry's order. Parameter classes join this list as they are written; a voice that names a
// type not listed here has that parameter logged and skipped.
ParameterFactory::ParameterFactory() {
    registerType("FAudioParameter", &constructPlain);
    registerType("FAudioParameterSet", &construct<FAudioParamSet>);
    registerType("FAudioParameterAny", &construct<FAudioParamAny>);
    registerType("FAudioParameterMath", &construct<FAudioParamMath>);
    registerType("FAudioParameterIf", &construct<FAudioParamIf>);
    registerType("VAudioParameterString", &construct<VAudioParameterString>);
}

}  // namespace kestrane::core::parameters
