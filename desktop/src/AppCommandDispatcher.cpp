/*
 * Runs the handler registered for an action's command id.
 */
#include "kestrane/desktop/AppCommandDispatcher.hpp"

namespace kestrane::keybind {

void AppCommandDispatcher::registerCommand(std::int32_t commandId, Handler handler) {
    // Registering an id again replaces its earlier handler.
    handlers_.insert_or_assign(commandId, std::move(handler));
}

bool AppCommandDispatcher::dispatch(const Action& action) {
    const auto found = handlers_.find(action.commandId);
    // False means either an unknown id or a handler that returned false.
    return found != handlers_.end() && found->second(action);
}

}  // namespace kestrane::keybind
