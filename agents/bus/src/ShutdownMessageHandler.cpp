#include "kestrane/bus/ShutdownMessageHandler.hpp"

#include "kestrane/bus/BusNames.hpp"

#include <spdlog/spdlog.h>

namespace kestrane::agents::bus {

ShutdownMessageHandler::ShutdownMessageHandler(std::function<void(ShutdownReason)> callback, std::uint32_t ownSourceId,
                                               SenderCheck judgeSender)
    : ShutdownMessageHandler(std::move(callback), [ownSourceId] { return ownSourceId; }, std::move(judgeSender)) {}

ShutdownMessageHandler::ShutdownMessageHandler(std::function<void(ShutdownReason)> callback, OwnSourceId ownSourceId,
                                               SenderCheck judgeSender)
    : callback_(std::move(callback)), ownSourceId_(std::move(ownSourceId)), judgeSender_(std::move(judgeSender)) {}

MessageKey ShutdownMessageHandler::key() const {
    return MessageKey{toNumber(Channel::Commands), std::string(names::kShutdown)};
}

std::optional<Message> ShutdownMessageHandler::handle(const Message& message) {
    if (message.header.sourceId == 0) {
        spdlog::debug("This shutdown is from uninitialized agent. Skipping...");
        return std::nullopt;
    }
    // Nothing of a refused command is logged but who sent it: its text is the sender's to choose.
    switch (judgeSender_ ? judgeSender_(message) : SenderVerdict::Obeyed) {
    case SenderVerdict::Obeyed:
        break;
    case SenderVerdict::Held:
        spdlog::debug("Shutdown from source id {} waits for the broker's report of the desktops",
                      message.header.sourceId);
        return std::nullopt;
    case SenderVerdict::Refused:
        spdlog::warn("Shutdown from source id {} refused: the sender may not stop this participant",
                     message.header.sourceId);
        return std::nullopt;
    }
    const nlohmann::json& payload = message.payload;
    const auto object = payload.is_object() ? payload.find(names::kObject) : payload.end();
    const bool hasObject = object != payload.end() && object->is_object();
    const auto reason = hasObject ? object->find(names::kReason) : payload.end();
    if (!hasObject || reason == object->end() || !reason->is_string()) {
        spdlog::warn("The shutdown message needs the key [{}] and value", names::kReason);
        return std::nullopt;
    }
    if (reason->get_ref<const std::string&>().empty()) {
        spdlog::warn("The reason key [{}] must have a value!", names::kReason);
        return std::nullopt;
    }
    const auto addressee = object->find(names::kSourceId);
    if (addressee == object->end()) {
        spdlog::info("Shutdown message without key [{}], so every agent must shut down.", names::kSourceId);
    } else if (*addressee != ownSourceId_()) {
        spdlog::debug("This shutdown is not addressed to this agent. Skipping...");
        return std::nullopt;
    }
    if (callback_) {
        callback_(ShutdownReason{reason->get<std::string>(), message.header.sourceId});
    }
    return std::nullopt;
}

}  // namespace kestrane::agents::bus
