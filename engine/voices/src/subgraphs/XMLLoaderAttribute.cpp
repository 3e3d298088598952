/*
 * Passes a number on to a setting of its owner, the sub-voice loader, chosen by name. The target
 * text is only stored; each new value looks the name up and sets it on the owner, or queues an
 * error line when the owner has no such setting.
 */
#include "kestrane/voices/XMLLoaderAttribute.hpp"

#include "kestrane/core/EngineLog.hpp"
#include "kestrane/voices/VAudioNodeXMLLoader.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace kestrane::core::nodes {

// The value is stored as given and handed on by the node.
constexpr Setting XMLLoaderAttribute::settings[] = {
    textSetting(targetAttribute, targetId),
    freeNumberSetting(valueAttribute, valueId, 0.0f).appliedByNode(),
};

XMLLoaderAttribute::XMLLoaderAttribute(const NodeConstructorContext& context)
    : FAudioNode(context, WithoutNodeSettings{}), target_(settings[0]), value_(settings[1]) {
    registerSettings(settings, {&target_, &value_});
}

std::string_view XMLLoaderAttribute::getTypeName() const { return "XMLLoaderAttribute"; }

std::string_view XMLLoaderAttribute::getVersion() const { return "1.0.0"; }

int XMLLoaderAttribute::setParameterString(int id, std::string_view text) {
    if (id != targetId) {
        return -1;
    }
    target_.value = std::string(text);
    return id;
}

int XMLLoaderAttribute::setParameter(int id, float value) {
    if (id != valueId) {
        return FAudioNode::setParameter(id, value);
    }
    // Stored even without an owner, in which case nothing is passed on.
    value_.value = value;
    if (owner_ == nullptr) {
        return id;
    }
    // Looked up anew for each value, because the loader's ids for exposed parameters depend on the
    // sub-voice it holds at the moment.
    if (const int ownerId = owner_->getParameterId(target_.value); ownerId != -1) {
        owner_->setParameter(ownerId, value);
    } else {
        // Values arrive on the audio thread while the voice plays: the line is queued, without allocating.
        std::array<char, EngineLog::queuedLineLength + 1> line{};
        const int length =
            std::snprintf(line.data(), line.size(), "XMLLoaderAttribute: the sub-voice loader has no setting [%s]",
                          target_.value.c_str());
        // snprintf returns the length the whole text would have, so a long name is limited to what
        // fits, and a negative result gives an empty line.
        EngineLog::queueError(std::string_view(
            line.data(), std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), line.size() - 1)));
    }
    return id;
}

}  // namespace kestrane::core::nodes
