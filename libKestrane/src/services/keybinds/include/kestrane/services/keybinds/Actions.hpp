#pragma once

#include "kestrane/json/Json.hpp"
#include "kestrane/services/busclient/IBusService.hpp"
#include "kestrane/services/keybinds/KeyBindRecords.hpp"

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>

namespace kestrane {

struct ReactorError {
    std::uint32_t code = 0;
    std::optional<std::string> description;
};

// A command for the agents as the desktop services write it.
struct ReactorMessage {
    std::string type;
    std::optional<nlohmann::json> object;
    std::optional<ReactorError> error;
};

// {"code"} plus "description" when there is one.
void to_json(nlohmann::json& json, const ReactorError& error);
// "type" always; "object" and "error" when present (an object that is null is written as null).
void to_json(nlohmann::json& json, const ReactorMessage& message);

namespace keybind {

// Runs a bound action for which the application has no handler of its own.
class IActions : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Keeps a toggle's pending state query in `action`.
    virtual void execute(Action& action) = 0;
};

// A plain action is one command to the agents; a toggle asks the audio agent for the state and then sets
// the opposite. Main thread.
class Actions final : public IActions {
    Q_OBJECT
public:
    explicit Actions(IBusService* bus) : bus_(bus) {}

    // Throws nlohmann::json::type_error when the data's "actionType" is no string; nothing is sent then.
    void execute(Action& action) override;
    void sendReactorMessage(const ReactorMessage& message);

private:
    IBusService* bus_;
};

}  // namespace keybind
}  // namespace kestrane
