#include "kestrane/services/keybinds/Actions.hpp"

#include "kestrane/bus/Channel.hpp"
#include "kestrane/services/errors/CaptureCustomMessage.hpp"

#include <fmt/format.h>
#include <memory>
#include <spdlog/spdlog.h>

namespace kestrane {

void to_json(nlohmann::json& json, const ReactorError& error) {
    json = {{"code", error.code}};
    if (error.description)
        json["description"] = *error.description;
}

void to_json(nlohmann::json& json, const ReactorMessage& message) {
    json = {{"type", message.type}};
    if (message.object)
        json["object"] = *message.object;
    if (message.error)
        json["error"] = *message.error;
}

namespace keybind {

namespace {

constexpr auto kCommands = agents::bus::toNumber(agents::bus::Channel::Commands);

// How a toggle sets its state, asks for it, and hears the answer.
struct Toggle {
    const char* setName;
    const char* queryName;
    void (IBusService::*status)(bool);
};

std::optional<Toggle> toggleOf(Command command) {
    switch (command) {
    case Command::MuteMic:
        return Toggle{"EnableMuteMic", "IsMuteMicEnabled", &IBusService::notifyIsMicMutedStatus};
    case Command::ToggleHearMyself:
        return Toggle{"setHearMyself", "getHearMyself", &IBusService::notifyHearMyselfStatus};
    case Command::ToggleVoiceChanger:
        return Toggle{"enableVoiceChanger", "isVoiceChangerEnabled", &IBusService::notifyVoiceChangerStatus};
    default:
        return std::nullopt;
    }
}

}  // namespace

void Actions::execute(Action& action) {
    ReactorMessage message{std::string(commandName(action.command)), action.data, std::nullopt};
    if (action.actionType() == ActionType::Sync) {
        sendReactorMessage(message);
        return;
    }
    const auto toggle = toggleOf(action.command);
    if (!toggle) {
        const auto text = fmt::format(
            "[Actions] Unexpected async action type. Action can not execute.\nCommand: {} Data: {}", message.type,
            action.data.dump());
        except::captureCustomMessage(text);
        spdlog::error("{}", text);
        return;
    }
    message.type = toggle->setName;
    // One toggle of an action waits at a time.
    QObject::disconnect(action.connection);
    // The slot ends its own connection through a handle of its own, never through the action, which may
    // move or go away meanwhile (its destructor disconnects the same connection).
    auto self = std::make_shared<QMetaObject::Connection>();
    *self = connect(
        bus_, toggle->status, bus_,
        [this, message, self](bool enabled) mutable {
            QObject::disconnect(*self);
            message.object = nlohmann::json{{"enabled", !enabled}};
            sendReactorMessage(message);
        },
        Qt::DirectConnection);
    action.connection = *self;
    bus_->sendMessage(ReactorMessage{toggle->queryName, std::nullopt, std::nullopt}, kCommands);
}

void Actions::sendReactorMessage(const ReactorMessage& message) {
    if (!bus_->sendMessage(message, kCommands))
        spdlog::error("Could not send reactor message");
}

}  // namespace keybind
}  // namespace kestrane
