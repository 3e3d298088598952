#pragma once

#include "kestrane/json/Json.hpp"
#include "kestrane/services/keybinds/Actions.hpp"
#include "kestrane/services/keybinds/AppCommandDispatcher.hpp"
#include "kestrane/services/keybinds/KeyBindRecords.hpp"

#include <QKeyCombination>
#include <QObject>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrane {

class IAppActionHandler;
class IBusService;
class IInputListener;
class ILocaleHelper;
class ISettingsService;

namespace keybind {

// The user's key binds: a table of key combinations and their actions, loaded from and saved to the user's
// account, edited with the front end (the user presses the combination for an action while the front end
// shows the keys), and, outside editing, run when the listener hears their keys: through the application's
// own handlers first, else as commands to the agents. Everything runs on the main thread; the collaborators
// outlive the service.
class KeyBindsService : public QObject {
    Q_OBJECT
public:
    // The most binds a stored list may hold: every key press is matched against all of them.
    static constexpr std::size_t kMaxStoredKeyBinds = 1000;

    KeyBindsService(IActions& actions, IBusService& busService, IAppActionHandler& appActionHandler,
                    IInputListener& inputListener, IAppCommandDispatcher& commandDispatcher,
                    ISettingsService& settingsService, ILocaleHelper& localeHelper);

signals:
    // The keys are wanted but the listener is not listening: the application decides whether it starts.
    void enableKeyBindsService();

private slots:
    void onStopEdition();
    void onStartEdition(nlohmann::json action);
    void onEditKeyBindKeyPressed(QKeyCombination keyCode);
    void onEditKeyBindKeyReleased(QKeyCombination keyCode);
    void onTriggerKeyBindKeyPressed(QKeyCombination keyCode);
    void onTriggerKeyBindKeyReleased(QKeyCombination keyCode);
    void onGetUserKeyBinds();
    void onGetUserPersistedKeyBinds(nlohmann::json message);
    void onSaveUserKeyBindConfirmation(nlohmann::json response);
    void onRemoveUserKeyBind(nlohmann::json action);
    void onRemoveUserKeyBindOnResourceId(std::string id);
    void onRemoveUserKeyBindConfirmation(nlohmann::json response);
    void onSetEnabled(bool enabled);

private:
    // The listener's keys go to the trigger slots, or to the editing slots while editing.
    void listenForTriggers();
    void listenForEditing();
    void run(Action& action);
    void loadStoredKeyBinds(const nlohmann::json& message);
    void sendUserKeyBinds();
    // The codes as the front end shows them: modifiers as their symbols, keys as their layout's characters.
    KeyCodeSet toDisplayKeys(const KeyCodeSet& keys);
    void sendKeysMessage(const char* type, const KeyCodeSet& keys);
    void commitEditedBind();
    // The first combination, in key order, bound to an equal action; empty when none is.
    KeyCodeSet findKeysOfAction(const Action& action) const;
    void requestSaveUserKeyBind();
    void restore(const KeyBind& bind);
    void sendFailure(const char* type, const nlohmann::json& confirmation, const KeyBind& bind,
                     const char* description);
    void sendToFrontEnd(nlohmann::json message);

    IActions& actions_;
    IAppActionHandler& appActionHandler_;
    IBusService& busService_;
    IInputListener& inputListener_;
    ISettingsService& settingsService_;
    IAppCommandDispatcher& commandDispatcher_;
    ILocaleHelper& localeHelper_;

    bool editing_ = false;
    Action editedAction_;
    KeyCodeSet pressedKeys_;
    KeyCodeSet capturedKeys_;
    std::uint32_t lastPressedCount_ = 0;
    std::int32_t lastPressedKey_ = Qt::Key_unknown;
    // A key without a code was pressed while editing: the keys heard are not what the user pressed.
    bool unnamedKeyHeard_ = false;
    std::vector<KeyCodeSet> triggeredCombinations_;
    KeyBinds keyBinds_;
    KeyBind pendingSave_;
    KeyBind replacedBind_;
    KeyBind pendingRemoval_;
    std::vector<Action> defaultActions_;
};

}  // namespace keybind
}  // namespace kestrane
