#include "kestrane/services/keybinds/AppCommandDispatcher.hpp"

namespace kestrane::keybind {

void AppCommandDispatcher::registerCommand(Command command, Handler handler) {
    handlers_.insert_or_assign(command, std::move(handler));
}

bool AppCommandDispatcher::dispatch(const Action& action) {
    const auto found = handlers_.find(action.command);
    return found != handlers_.end() && found->second(action);
}

}  // namespace kestrane::keybind
