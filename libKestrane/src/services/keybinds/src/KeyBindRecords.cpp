#include "kestrane/services/keybinds/KeyBindRecords.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace kestrane::keybind {

namespace {

constexpr std::array<std::string_view, 3> kInteractionNames{"OnPress", "OnRelease", "WhilePressing"};
constexpr std::array<std::string_view, 10> kCommandNames{
    "setHearMyself", "enableVoiceChanger", "selectVoice", "enableBackgroundSounds", "playSound",
    "stopAllSounds", "bringToFront", "MuteMic", "toggleHearMyself", "toggleVoiceChanger"};

template <std::size_t N>
std::string_view nameOf(const std::array<std::string_view, N>& names, std::int32_t value) {
    return value >= 0 && static_cast<std::size_t>(value) < N ? names[value] : names[0];
}

// Compared as JSON: a number never matches a name.
template <std::size_t N>
std::int32_t valueOf(const std::array<std::string_view, N>& names, const nlohmann::json& name) {
    for (std::size_t i = 0; i < N; ++i)
        if (name == names[i])
            return static_cast<std::int32_t>(i);
    return 0;
}

}  // namespace

std::string_view commandName(Command command) {
    const auto value = static_cast<std::int32_t>(command);
    return value >= 0 && static_cast<std::size_t>(value) < kCommandNames.size() ? kCommandNames[value]
                                                                                  : std::string_view{};
}

ActionType Action::actionType() const {
    if (!data.is_object() || !data.contains("actionType"))
        return ActionType::Sync;
    return data.at("actionType").get<std::string>() == "async" ? ActionType::Async : ActionType::Sync;
}

void to_json(nlohmann::json& json, const Action& action) {
    json = {{"interaction", nameOf(kInteractionNames, static_cast<std::int32_t>(action.interaction))},
            {"command", nameOf(kCommandNames, static_cast<std::int32_t>(action.command))},
            {"data", action.data}};
}

void from_json(const nlohmann::json& json, Action& action) {
    const auto interaction = valueOf(kInteractionNames, json.at("interaction"));
    const auto command = valueOf(kCommandNames, json.at("command"));
    action.data = json.at("data");
    action.interaction = static_cast<Interaction>(interaction);
    action.command = static_cast<Command>(command);
}

KeyCodeSet keyCodeSetFromJson(const nlohmann::json& json) {
    const auto codes = json.get<std::vector<std::int32_t>>();
    return {codes.begin(), codes.end()};
}

nlohmann::json keyCodeSetToJson(const KeyCodeSet& keys) { return nlohmann::json(std::vector<std::int32_t>(keys.begin(), keys.end())); }

bool isHeld(const KeyCodeSet& combination, const KeyCodeSet& pressed) {
    return std::includes(pressed.begin(), pressed.end(), combination.begin(), combination.end());
}

void dropReleased(std::vector<KeyCodeSet>& triggered, const KeyCodeSet& pressed) {
    std::erase_if(triggered, [&](const KeyCodeSet& combination) { return !isHeld(combination, pressed); });
}

std::vector<Action> defaultActions() {
    const auto enabled = [](bool on) { return nlohmann::json{{"enabled", on}}; };
    const nlohmann::json async{{"actionType", "async"}};
    return {{Interaction::OnPress, Command::SetHearMyself, enabled(true)},
            {Interaction::OnPress, Command::SetHearMyself, enabled(false)},
            {Interaction::OnPress, Command::EnableVoiceChanger, enabled(true)},
            {Interaction::OnPress, Command::EnableVoiceChanger, enabled(false)},
            {Interaction::OnPress, Command::EnableBackgroundSounds, enabled(true)},
            {Interaction::OnPress, Command::EnableBackgroundSounds, enabled(false)},
            {Interaction::OnPress, Command::StopAllSounds, nlohmann::json::object()},
            {Interaction::OnPress, Command::BringToFront, nlohmann::json::object()},
            {Interaction::OnPress, Command::MuteMic, async},
            {Interaction::OnPress, Command::ToggleHearMyself, async},
            {Interaction::OnPress, Command::ToggleVoiceChanger, async}};
}

}  // namespace kestrane::keybind
