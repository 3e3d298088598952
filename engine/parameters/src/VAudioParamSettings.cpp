#include "kestrane/parameters/VAudioParamSettings.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

VAudioParamSettings::VAudioParamSettings(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::all),
      blockSize_(std::string(attributes::blockSize), 256, 32, 4096),
      engine_(context.engine) {
    registerVariables({&blockSize_});
}

std::string_view VAudioParamSettings::getTypeName() const { return "VAudioParameterSettings"; }

int VAudioParamSettings::setParameter(int id, float value) {
    if (id != 2) {
        return -1;
    }
    const std::int32_t frames = blockSize_.setValueClamped(value);
    if (engine_ != nullptr && value > 0.0f && static_cast<std::size_t>(frames) < engine_->getBlockSize()) {
        engine_->requestBlockSize(static_cast<std::size_t>(frames));
    }
    return id;
}

int VAudioParamSettings::getParameterId(std::string_view name) const {
    return name == attributes::name ? baseids::name : name == attributes::blockSize ? 2 : -1;
}

}  // namespace kestrane::core::parameters
