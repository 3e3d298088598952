#pragma once

#include "kestrane/json/Json.hpp"
#include "kestrane/services/actions/AppActionHandler.hpp"
#include "kestrane/services/busclient/IBusService.hpp"
#include "kestrane/services/input/IInputListener.hpp"
#include "kestrane/services/keybinds/Actions.hpp"
#include "kestrane/services/keybinds/AppCommandDispatcher.hpp"
#include "kestrane/services/keybinds/KeyBindsService.hpp"
#include "kestrane/services/power/ILocaleHelper.hpp"
#include "kestrane/services/usersettings/ISettingsService.hpp"

#include <string>
#include <vector>

namespace kestrane::keybindtest {

using nlohmann::json;

// The keyboard as the service hears it: keys pressed and released by the test.
class TestKeyboard final : public IInputListener {
public:
    void start() override { listening = true; }
    void stop() override { listening = false; }
    bool isListening() const override { return listening; }
    int toUnicode(int keyCode) override { return keyCode >= 'a' && keyCode <= 'z' ? keyCode - 'a' + 'A' : keyCode; }

    void press(int code) { emit keyPressed(QKeyCombination::fromCombined(code)); }
    void release(int code) { emit keyReleased(QKeyCombination::fromCombined(code)); }

    bool listening = true;
};

// What goes to the agents and to the front end.
class RecordingBus final : public IBusService {
public:
    bool isKeyBindsEnabled() const override { return true; }
    bool sendMessage(json payload, std::uint32_t) override {
        commands.push_back(std::move(payload));
        return true;
    }
    void onSendToRendeval(rendeval::Message message) override { frontEnd.push_back(std::move(message.payload)); }

    std::vector<json> commands;
    std::vector<json> frontEnd;
};

class FixedLocale final : public ILocaleHelper {
public:
    std::optional<std::string> keyboardLayout() const override { return "de_DE"; }
    std::string osLanguage() const override { return "en_US"; }
};

// The account's storage as the service calls it; answers are emitted by the test.
class StorageCalls final : public ISettingsService {
public:
    void processMessage(const std::string&, const json&) override {}
    void executeGetUserKeyBindsHandler(const json& message) override { calls.push_back(message); }
    void executeSaveUserKeyBindsHandler(const json& message) override { calls.push_back(message); }
    void executeRemoveUserKeyBindHandler(const json& message) override { calls.push_back(message); }

    void answerList(const json& message) { emit getUserPersistedKeyBinds(message); }
    void confirmSave(bool success) { emit saveUserKeyBindConfirmation({{"isSuccess", success}, {"statusCode", 0}}); }
    void confirmRemoval(bool success) {
        emit removeUserKeyBindConfirmation({{"isSuccess", success}, {"statusCode", 0}});
    }

    std::vector<json> calls;
};

// The front end, a keyboard and the agents around one key-binds service with a given account storage.
template <typename Keyboard>
struct KeyBindsRigOf {
    explicit KeyBindsRigOf(ISettingsService& settings)
        : service(actions, bus, frontEndActions, keyboard, dispatcher, settings, locale) {
        QObject::connect(&frontEndActions, &IBusClient::notifyFrontEnd, &bus, &IBusService::onSendToRendeval);
        QObject::connect(&service, &keybind::KeyBindsService::enableKeyBindsService, [this] { ++enableRequests; });
    }

    // The front end's app message, as the bus service hands it on.
    void frontEnd(const std::string& type, json object = json::object()) {
        frontEndActions.processMessage(type, object);
    }
    void tap(int code) {
        keyboard.press(code);
        keyboard.release(code);
    }
    // The front end messages of a type, in order.
    std::vector<json> repliesOf(const std::string& type) const {
        std::vector<json> found;
        for (const json& message : bus.frontEnd)
            if (message.at("type") == type)
                found.push_back(message);
        return found;
    }
    // The entries of the latest key-bind list sent to the front end.
    json latestList() const { return repliesOf("GetUserKeyBinds").back().at("object").at("keyBinds"); }

    RecordingBus bus;
    keybind::Actions actions{&bus};
    AppActionHandler frontEndActions{[](std::string_view) { return std::string("https://support.invalid"); }};
    Keyboard keyboard;
    keybind::AppCommandDispatcher dispatcher;
    FixedLocale locale;
    keybind::KeyBindsService service;
    int enableRequests = 0;
};

using KeyBindsRig = KeyBindsRigOf<TestKeyboard>;

inline json action(const char* command, json data, const char* interaction = "OnPress") {
    return {{"interaction", interaction}, {"command", command}, {"data", std::move(data)}};
}

inline json voice(const char* id) { return action("selectVoice", {{"id", id}}); }

inline json entry(std::vector<int> keys, json boundAction) {
    return {{"keys", std::move(keys)}, {"action", std::move(boundAction)}};
}

}  // namespace kestrane::keybindtest
