#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

namespace kestrane::keybind {

// A bound key's action as the dispatcher reads it.
struct Action {
    std::int32_t commandId = 0;
    std::int32_t interaction = 0;
};

// The command ids key binds use.
enum class AppCommand : std::int32_t {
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

class IAppCommandDispatcher {
public:
    using Handler = std::function<bool(const Action&)>;
    virtual ~IAppCommandDispatcher() = default;
    virtual void registerCommand(std::int32_t commandId, Handler handler) = 0;
    // False when no handler takes the command (the caller then sends it over the bus), else the handler's
    // answer.
    virtual bool dispatch(const Action& action) = 0;
};

// The commands the desktop program carries out itself, by id. Main thread only.
class AppCommandDispatcher final : public IAppCommandDispatcher {
public:
    // Replaces the handler registered under the id before.
    void registerCommand(std::int32_t commandId, Handler handler) override;
    // An empty handler throws std::bad_function_call.
    bool dispatch(const Action& action) override;

private:
    std::unordered_map<std::int32_t, Handler> handlers_;
};

}  // namespace kestrane::keybind
