/*
 * Passes each mono block to the engine's external processor, together with a whole-number index
 * from 0 to 100 that setParameter stores.
 */
#include "kestrane/nodes/structure/FAudioNodeExtern.hpp"

#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <array>
#include <string>

namespace kestrane::core::nodes {

constexpr Setting FAudioNodeExtern::settings[] = {
    wholeNumberSetting(names::externIndex, indexId, 0, 100, 0).appliedByNode(),
};

FAudioNodeExtern::FAudioNodeExtern() : FAudioNodeExtern(NodeConstructorContext{}) {}

FAudioNodeExtern::FAudioNodeExtern(const NodeConstructorContext& context)
    : FAudioNode(context), index_(settings[0]), engine_(context.engine) {
    registerSettings(settings, {&index_});
}

std::string_view FAudioNodeExtern::getTypeName() const { return "FAudioNodeExtern"; }

std::string_view FAudioNodeExtern::getVersion() const { return "1.0.1"; }

void FAudioNodeExtern::processMono(float* samples, std::size_t frames) noexcept {
    // With no engine the samples stay as they came in, so the node passes its input through.
    if (engine_ != nullptr) {
        engine_->callExternalProcessor(samples, frames, index_.value);
    }
}

int FAudioNodeExtern::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    // A result of -1 means the base class did not take the id; the index is then stored below, so
    // 150 ends up as 100.
    if (handled != -1 || id != indexId) {
        return handled;
    }
    index_.setValueClamped(value);
    return id;
}

}  // namespace kestrane::core::nodes
