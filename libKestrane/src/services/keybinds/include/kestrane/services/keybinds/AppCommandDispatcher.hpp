#pragma once

#include "kestrane/services/keybinds/KeyBindRecords.hpp"

#include <functional>
#include <unordered_map>

namespace kestrane::keybind {

// The commands of bound actions that the application carries out itself.
class IAppCommandDispatcher {
public:
    using Handler = std::function<bool(const Action&)>;
    virtual ~IAppCommandDispatcher() = default;
    virtual void registerCommand(Command command, Handler handler) = 0;
    // False when no handler takes the action's command (the caller then sends it to the agents), else the
    // handler's answer.
    virtual bool dispatch(const Action& action) = 0;
};

// Main thread only.
class AppCommandDispatcher final : public IAppCommandDispatcher {
public:
    // A command registered again takes the new handler.
    void registerCommand(Command command, Handler handler) override;
    // An empty handler throws std::bad_function_call.
    bool dispatch(const Action& action) override;

private:
    std::unordered_map<Command, Handler> handlers_;
};

}  // namespace kestrane::keybind
