#include "kestrane/services/keybinds/KeyBindsService.hpp"

#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/services/actions/IAppActionHandler.hpp"
#include "kestrane/services/busclient/IBusService.hpp"
#include "kestrane/services/errors/ReportUnhandledException.hpp"
#include "kestrane/services/input/IInputListener.hpp"
#include "kestrane/services/power/ILocaleHelper.hpp"
#include "kestrane/services/usersettings/ISettingsService.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <stdexcept>

namespace kestrane::keybind {

namespace {

using nlohmann::json;

constexpr auto kSaveFailed = "Keybind couldn't be saved due to connection problems, please, try again later";
constexpr auto kRemoveFailed = "Keybind couldn't be removed due to connection problems, please, try again later";
constexpr auto kUnnamedKey =
    "One of the keys pressed has no name Kestrane knows, so nothing was saved: choose other keys for this action.";

bool isUnnamed(QKeyCombination key) { return (key.toCombined() & Qt::Key_unknown) == Qt::Key_unknown; }

// What the front end shows for a modifier key, by its code without the keypad flag.
std::optional<std::int32_t> modifierSymbol(std::int32_t code) {
    switch (code & Qt::Key_unknown) {
    case Qt::Key_Shift: return Qt::ShiftModifier;
    case Qt::Key_Control: return Qt::ControlModifier;
    case Qt::Key_Meta: return 0x229E;
    case Qt::Key_Alt: return 0x2387;
    case Qt::Key_CapsLock: return 0x21EA;
    default: return std::nullopt;
    }
}

// Only an explicit true is a success; an "isSuccess" that is no boolean throws the JSON library's error.
bool succeeded(const json& confirmation) {
    return confirmation.is_object() && confirmation.contains("isSuccess") && confirmation.at("isSuccess").get<bool>();
}

json emptyReply(const char* type) { return {{"type", type}, {"object", json::object()}}; }

}  // namespace

KeyBindsService::KeyBindsService(IActions& actions, IBusService& busService, IAppActionHandler& appActionHandler,
                                 IInputListener& inputListener, IAppCommandDispatcher& commandDispatcher,
                                 ISettingsService& settingsService, ILocaleHelper& localeHelper)
    : actions_(actions),
      appActionHandler_(appActionHandler),
      busService_(busService),
      inputListener_(inputListener),
      settingsService_(settingsService),
      commandDispatcher_(commandDispatcher),
      localeHelper_(localeHelper) {
    listenForTriggers();
    connect(&appActionHandler_, &IAppActionHandler::keybindStopEditing, this, &KeyBindsService::onStopEdition);
    connect(&appActionHandler_, &IAppActionHandler::keybindStartEditing, this, &KeyBindsService::onStartEdition);
    connect(&appActionHandler_, &IAppActionHandler::getUserKeyBinds, this, &KeyBindsService::onGetUserKeyBinds);
    connect(&settingsService_, &ISettingsService::getUserPersistedKeyBinds, this,
            &KeyBindsService::onGetUserPersistedKeyBinds);
    connect(&settingsService_, &ISettingsService::saveUserKeyBindConfirmation, this,
            &KeyBindsService::onSaveUserKeyBindConfirmation);
    connect(&appActionHandler_, &IAppActionHandler::removeUserKeyBind, this, &KeyBindsService::onRemoveUserKeyBind);
    connect(&settingsService_, &ISettingsService::removeUserKeyBindConfirmation, this,
            &KeyBindsService::onRemoveUserKeyBindConfirmation);
    connect(&appActionHandler_, &IAppActionHandler::setKeybindServiceEnabled, this, &KeyBindsService::onSetEnabled);
    connect(&busService_, &IBusService::customResourceRemoved, this,
            &KeyBindsService::onRemoveUserKeyBindOnResourceId);
    defaultActions_ = defaultActions();
}

void KeyBindsService::listenForTriggers() {
    disconnect(&inputListener_, &IInputListener::keyPressed, this, &KeyBindsService::onEditKeyBindKeyPressed);
    disconnect(&inputListener_, &IInputListener::keyReleased, this, &KeyBindsService::onEditKeyBindKeyReleased);
    connect(&inputListener_, &IInputListener::keyPressed, this, &KeyBindsService::onTriggerKeyBindKeyPressed);
    connect(&inputListener_, &IInputListener::keyReleased, this, &KeyBindsService::onTriggerKeyBindKeyReleased);
}

void KeyBindsService::listenForEditing() {
    connect(&inputListener_, &IInputListener::keyPressed, this, &KeyBindsService::onEditKeyBindKeyPressed);
    connect(&inputListener_, &IInputListener::keyReleased, this, &KeyBindsService::onEditKeyBindKeyReleased);
    disconnect(&inputListener_, &IInputListener::keyPressed, this, &KeyBindsService::onTriggerKeyBindKeyPressed);
    disconnect(&inputListener_, &IInputListener::keyReleased, this, &KeyBindsService::onTriggerKeyBindKeyReleased);
}

void KeyBindsService::onTriggerKeyBindKeyPressed(QKeyCombination keyCode) {
    if (editing_ || isUnnamed(keyCode))
        return;
    pressedKeys_.insert(keyCode.toCombined());
    if (const auto exact = keyBinds_.find(pressedKeys_); exact != keyBinds_.end()) {
        triggeredCombinations_.push_back(pressedKeys_);
        run(exact->second);
        return;
    }
    for (auto& [keys, action] : keyBinds_) {
        if (isHeld(keys, pressedKeys_) &&
            std::find(triggeredCombinations_.begin(), triggeredCombinations_.end(), keys) ==
                triggeredCombinations_.end()) {
            triggeredCombinations_.push_back(keys);
            run(action);
        }
    }
}

void KeyBindsService::onTriggerKeyBindKeyReleased(QKeyCombination keyCode) {
    if (editing_ || isUnnamed(keyCode))
        return;
    pressedKeys_.erase(keyCode.toCombined());
    if (pressedKeys_.empty())
        triggeredCombinations_.clear();
    else
        dropReleased(triggeredCombinations_, pressedKeys_);
}

// The bound action itself, never a copy: a toggle keeps its pending state query in it.
void KeyBindsService::run(Action& action) {
    if (action.interaction != Interaction::OnPress)
        return;
    // A stored bind is outside data; one that fails leaves the others of the same press running.
    except::reportUnhandledException("KeyBindsService::onTriggerKeyBindKeyPressed", [&] {
        if (!commandDispatcher_.dispatch(action))
            actions_.execute(action);
    });
}

void KeyBindsService::onStartEdition(nlohmann::json action) {
    if (!inputListener_.isListening())
        emit enableKeyBindsService();
    if (editing_)
        return;
    // Read before anything changes, so an unreadable action leaves the service triggering.
    Action edited;
    from_json(action.at("action"), edited);
    editing_ = true;
    editedAction_ = std::move(edited);
    listenForEditing();
    sendToFrontEnd(emptyReply("KeybindStartEditing"));
}

void KeyBindsService::onEditKeyBindKeyPressed(QKeyCombination keyCode) {
    if (!editing_)
        return;
    // Recording the others alone would save, say, Ctrl for Ctrl and that key.
    if (isUnnamed(keyCode)) {
        unnamedKeyHeard_ = true;
        return;
    }
    if (capturedKeys_.size() < pressedKeys_.size())
        capturedKeys_.insert(lastPressedKey_);
    if (capturedKeys_.size() == 4) {
        onStopEdition();
        return;
    }
    pressedKeys_.insert(keyCode.toCombined());
    lastPressedCount_ = static_cast<std::uint32_t>(pressedKeys_.size());
    lastPressedKey_ = keyCode.toCombined();
    sendKeysMessage("KeybindKeysUpdated", pressedKeys_);
}

void KeyBindsService::onEditKeyBindKeyReleased(QKeyCombination keyCode) {
    if (!editing_)
        return;
    if (!isUnnamed(keyCode))
        pressedKeys_.erase(keyCode.toCombined());
    if (pressedKeys_.empty())
        onStopEdition();
}

void KeyBindsService::onStopEdition() {
    if (!editing_)
        return;
    if (capturedKeys_.size() < lastPressedCount_)
        capturedKeys_.insert(lastPressedKey_);
    if (!capturedKeys_.empty() && !unnamedKeyHeard_) {
        commitEditedBind();
        sendKeysMessage("KeybindKeysReleased", capturedKeys_);
    }
    json stopped = emptyReply("KeybindStopEditing");
    if (unnamedKeyHeard_)
        stopped["error"] = {{"description", kUnnamedKey}};
    editing_ = false;
    listenForTriggers();
    pressedKeys_.clear();
    capturedKeys_.clear();
    lastPressedCount_ = 0;
    lastPressedKey_ = Qt::Key_unknown;
    unnamedKeyHeard_ = false;
    sendToFrontEnd(std::move(stopped));
}

void KeyBindsService::commitEditedBind() {
    if (const auto bound = keyBinds_.find(capturedKeys_); bound != keyBinds_.end()) {
        if (bound->second == editedAction_)
            return;
        onRemoveUserKeyBind({{"action", bound->second}});
    }
    if (const KeyCodeSet earlier = findKeysOfAction(editedAction_); !earlier.empty()) {
        keyBinds_.erase(earlier);
        replacedBind_ = {earlier, editedAction_};
    }
    keyBinds_.emplace(capturedKeys_, editedAction_);
    pendingSave_ = {capturedKeys_, editedAction_};
    requestSaveUserKeyBind();
}

KeyCodeSet KeyBindsService::findKeysOfAction(const Action& action) const {
    const auto found = std::find_if(keyBinds_.begin(), keyBinds_.end(),
                                    [&](const auto& bind) { return bind.second == action; });
    return found == keyBinds_.end() ? KeyCodeSet{} : found->first;
}

void KeyBindsService::requestSaveUserKeyBind() {
    settingsService_.executeSaveUserKeyBindsHandler(
        {{"type", "SaveUserKeyBind"},
         {"object", {{"action", pendingSave_.second}, {"keys", keyCodeSetToJson(pendingSave_.first)}}}});
}

void KeyBindsService::onSaveUserKeyBindConfirmation(nlohmann::json response) {
    except::reportUnhandledException("KeyBindsService::onSaveUserKeyBindConfirmation", [&] {
        if (succeeded(response)) {
            sendToFrontEnd(emptyReply("SaveUserKeyBind"));
        } else {
            if (!pendingSave_.first.empty())
                keyBinds_.erase(pendingSave_.first);
            restore(replacedBind_);
            restore(pendingRemoval_);
            sendFailure("SaveUserKeyBind", response, pendingSave_, kSaveFailed);
        }
        pendingSave_ = {};
        replacedBind_ = {};
        pendingRemoval_ = {};
    });
}

void KeyBindsService::onRemoveUserKeyBind(nlohmann::json action) {
    if (action.empty())
        return;
    Action removed;
    from_json(action.at("action"), removed);
    const KeyCodeSet keys = findKeysOfAction(removed);
    if (keys.empty())
        return;
    keyBinds_.erase(keys);
    pendingRemoval_ = {keys, std::move(removed)};
    settingsService_.executeRemoveUserKeyBindHandler(
        {{"type", "RemoveUserKeyBind"}, {"object", {{"action", action.at("action")}}}});
}

void KeyBindsService::onRemoveUserKeyBindOnResourceId(std::string id) {
    except::reportUnhandledException("KeyBindsService::onRemoveUserKeyBindOnResourceId", [&] {
        const auto refers = [&](const auto& bind) {
            const json& data = bind.second.data;
            return data.is_object() && data.contains("id") && data.at("id").template get<std::string>() == id;
        };
        if (const auto found = std::find_if(keyBinds_.begin(), keyBinds_.end(), refers); found != keyBinds_.end())
            onRemoveUserKeyBind({{"action", found->second}});
    });
}

void KeyBindsService::onRemoveUserKeyBindConfirmation(nlohmann::json response) {
    except::reportUnhandledException("KeyBindsService::onRemoveUserKeyBindConfirmation", [&] {
        if (succeeded(response)) {
            pendingRemoval_ = {};
            sendToFrontEnd(emptyReply("RemoveUserKeyBind"));
            return;
        }
        restore(pendingRemoval_);
        sendFailure("RemoveUserKeyBind", response, pendingRemoval_, kRemoveFailed);
    });
}

void KeyBindsService::restore(const KeyBind& bind) {
    if (!bind.first.empty())
        keyBinds_.emplace(bind.first, bind.second);
}

void KeyBindsService::sendFailure(const char* type, const nlohmann::json& confirmation, const KeyBind& bind,
                                  const char* description) {
    json error = json::object();
    if (confirmation.is_object() && confirmation.contains("object") && confirmation.at("object").is_object())
        error = confirmation.at("object");
    error["description"] = description;
    sendToFrontEnd({{"type", type},
                    {"object", {{"keys", keyCodeSetToJson(toDisplayKeys(bind.first))}, {"action", bind.second}}},
                    {"error", std::move(error)}});
}

void KeyBindsService::onGetUserKeyBinds() {
    if (!keyBinds_.empty()) {
        sendUserKeyBinds();
        return;
    }
    settingsService_.executeGetUserKeyBindsHandler({{"type", "GetUserKeyBinds"}, {"object", json::object()}});
}

void KeyBindsService::onGetUserPersistedKeyBinds(nlohmann::json message) {
    // A list that cannot be read leaves the table as it was; the front end still gets its list.
    except::reportUnhandledException("KeyBindsService::onGetUserPersistedKeyBinds",
                                     [&] { loadStoredKeyBinds(message); });
    sendUserKeyBinds();
}

void KeyBindsService::loadStoredKeyBinds(const nlohmann::json& message) {
    KeyBinds loaded;
    const auto list = message.is_object() ? message.find("keyBinds") : message.end();
    if (message.is_object() && list != message.end() && !list->empty()) {
        const auto entries = list->get<json::array_t>();
        if (entries.size() > kMaxStoredKeyBinds)
            throw std::length_error(fmt::format("The stored key binds are refused: {} binds, at most {} are kept",
                                                entries.size(), kMaxStoredKeyBinds));
        for (const json& entry : entries) {
            KeyCodeSet keys = keyCodeSetFromJson(entry.at("keys"));
            Action action;
            from_json(entry.at("action"), action);
            // A bind without keys would be held by every key pressed.
            if (keys.empty()) {
                spdlog::warn("KeyBindsService::onGetUserPersistedKeyBinds() - a stored bind without keys is ignored");
                continue;
            }
            loaded.emplace(std::move(keys), std::move(action));
        }
        if (!entries.empty() && !inputListener_.isListening())
            emit enableKeyBindsService();
    }
    keyBinds_ = std::move(loaded);
}

void KeyBindsService::sendUserKeyBinds() {
    const auto display = [this](const KeyCodeSet& keys) { return toDisplayKeys(keys); };
    sendToFrontEnd({{"type", "GetUserKeyBinds"},
                    {"object", {{"keyBinds", buildKeyBindList(keyBinds_, defaultActions_, display)}}}});
}

KeyCodeSet KeyBindsService::toDisplayKeys(const KeyCodeSet& keys) {
    KeyCodeSet shown;
    for (const std::int32_t code : keys) {
        if (const auto symbol = modifierSymbol(code)) {
            shown.insert(*symbol);
        } else if (code >= 0 && code <= 0xFFFF) {
            try {
                shown.insert(inputListener_.toUnicode(code));
            } catch (const std::exception& error) {
                agents::bus::CrashReporter::captureException("Transform KeyCodes to Unicodes error", error.what());
                spdlog::error("{}", error.what());
                shown.insert(code);
            }
        } else {
            shown.insert(code);
        }
    }
    return shown;
}

void KeyBindsService::sendKeysMessage(const char* type, const KeyCodeSet& keys) {
    json object{{"keys", keyCodeSetToJson(toDisplayKeys(keys))},
                {"action", editedAction_},
                {"OSLanguage", localeHelper_.osLanguage()}};
    if (const auto layout = localeHelper_.keyboardLayout())
        object["keyboardLayout"] = *layout;
    sendToFrontEnd({{"type", type}, {"object", std::move(object)}});
}

void KeyBindsService::onSetEnabled(bool enabled) {
    if (!enabled)
        inputListener_.stop();
    else if (!inputListener_.isListening())
        emit enableKeyBindsService();
}

void KeyBindsService::sendToFrontEnd(nlohmann::json message) {
    busService_.onSendToRendeval(rendeval::Message(std::move(message)));
}

}  // namespace kestrane::keybind
