/*
 * Lets a node in the graph lower the engine's block size: the setting is stored through the node
 * base, then passed on to the engine if it is smaller than the size in use.
 */
#include "kestrane/parameters/VAudioParamSettings.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr Setting engineSettings[] = {wholeNumberSetting(attributes::blockSize, 2, 32, 4096, 256)};

}  // namespace

VAudioParamSettings::VAudioParamSettings(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::nameOnly), blockSize_(engineSettings[0]), engine_(context.engine) {
    registerSettings(engineSettings, {&blockSize_});
}

std::string_view VAudioParamSettings::getTypeName() const { return "VAudioParameterSettings"; }

int VAudioParamSettings::setParameter(int id, float value) {
    // It sends nothing, so nothing is marked changed.
    if (FAudioNode::setParameter(id, value) == -1) {
        return -1;
    }
    const std::int32_t frames = blockSize_.value;
    // The stored size is compared, not the raw argument. With the engine at 256, storing 128 sends
    // a request and storing 512 sends none. A missing engine or a value of 0 or less sends none
    // either.
    if (engine_ != nullptr && value > 0.0f && static_cast<std::size_t>(frames) < engine_->getBlockSize()) {
        engine_->requestBlockSize(static_cast<std::size_t>(frames));
    }
    return id;
}

}  // namespace kestrane::core::parameters
