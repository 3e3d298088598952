#pragma once

#include <QObject>

#include "kestrane/json/Json.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace kestrane::keybind {

enum class Interaction : std::int32_t { OnPress = 0, OnRelease = 1, WhilePressing = 2 };

// What a bound action does; the value is also the command id of the application's command dispatcher.
enum class Command : std::int32_t {
    SetHearMyself = 0,
    EnableVoiceChanger = 1,
    SelectVoice = 2,
    EnableBackgroundSounds = 3,
    PlaySound = 4,
    StopAllSounds = 5,
    BringToFront = 6,
    MuteMic = 7,
    ToggleHearMyself = 8,
    ToggleVoiceChanger = 9,
};

enum class ActionType : std::int32_t { Sync = 0, Async = 1 };

// The name a command travels under; empty outside the table.
std::string_view commandName(Command command);

// Marks actions that flip an on/off state.
struct ToggleAction {};

// The state query an asynchronous toggle waits on. The action that started the query owns it alone:
// copies start without one, so a temporary copy of a bound action never cancels its pending toggle.
template <typename Base>
class ActionAsyncExtension : public Base {
public:
    ActionAsyncExtension() = default;
    ActionAsyncExtension(const ActionAsyncExtension&) : Base() {}
    ActionAsyncExtension& operator=(const ActionAsyncExtension&) { return *this; }
    ActionAsyncExtension(ActionAsyncExtension&& other) noexcept : connection(std::exchange(other.connection, {})) {}
    ActionAsyncExtension& operator=(ActionAsyncExtension&& other) noexcept {
        if (this != &other) {
            QObject::disconnect(connection);
            connection = std::exchange(other.connection, {});
        }
        return *this;
    }
    ~ActionAsyncExtension() { QObject::disconnect(connection); }

    QMetaObject::Connection connection;
};

struct Action : ActionAsyncExtension<ToggleAction> {
    Action() = default;
    Action(Interaction when, Command what, nlohmann::json argument)
        : interaction(when), command(what), data(std::move(argument)) {}
    Action(const Action&) = default;
    Action& operator=(const Action&) = default;
    Action(Action&&) = default;
    Action& operator=(Action&&) = default;
    virtual ~Action() = default;

    // The connection takes no part.
    bool operator==(const Action& other) const {
        return interaction == other.interaction && command == other.command && data == other.data;
    }
    // Throws nlohmann::json::type_error (302) when "actionType" is there but no string.
    ActionType actionType() const;

    Interaction interaction = Interaction::OnPress;
    Command command = Command::SetHearMyself;
    nlohmann::json data;
};

// Members "interaction", "command", "data"; a value outside its table is written as the table's first name.
void to_json(nlohmann::json& json, const Action& action);
// All three members are required (the JSON library's errors 403 and 304); an unknown name reads as the
// table's first value.
void from_json(const nlohmann::json& json, Action& action);

using KeyCodeSet = std::set<std::int32_t>;
using KeyBinds = std::map<KeyCodeSet, Action>;
// A combination with its action; an empty combination stands for no bind.
using KeyBind = std::pair<KeyCodeSet, Action>;

// An array of numbers; duplicates collapse (the JSON library's error 302 otherwise).
KeyCodeSet keyCodeSetFromJson(const nlohmann::json& json);
nlohmann::json keyCodeSetToJson(const KeyCodeSet& keys);

// True when every code of the combination is held.
bool isHeld(const KeyCodeSet& combination, const KeyCodeSet& pressed);
// Keeps, in order, the combinations still held.
void dropReleased(std::vector<KeyCodeSet>& triggered, const KeyCodeSet& pressed);

// The actions offered for binding, in the order the front end lists them.
std::vector<Action> defaultActions();

// The front end's list: the user's binds in key order (keys as `displayKeys` gives them), then the defaults
// that no user bind holds with equal data, with no keys.
template <typename DisplayKeys>
nlohmann::json buildKeyBindList(const KeyBinds& binds, const std::vector<Action>& defaults, DisplayKeys displayKeys) {
    auto list = nlohmann::json::array();
    for (const auto& [keys, action] : binds)
        list.push_back({{"keys", keyCodeSetToJson(displayKeys(keys))}, {"action", action}});
    for (const auto& action : defaults) {
        const bool used = std::any_of(binds.begin(), binds.end(), [&](const auto& bind) { return bind.second == action; });
        if (!used)
            list.push_back({{"keys", nlohmann::json::array()}, {"action", action}});
    }
    return list;
}

}  // namespace kestrane::keybind
