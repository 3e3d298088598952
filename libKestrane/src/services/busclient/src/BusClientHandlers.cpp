/*
 * Finds a message's handler in a map filled once at construction and runs it through
 * reportUnhandledException, under a context string naming the client and the type.
 */
#include "kestrane/services/busclient/BusClientHandlers.hpp"

#include "kestrane/services/errors/ReportUnhandledException.hpp"

#include <fmt/format.h>

namespace kestrane {

BusClientHandlers::BusClientHandlers(std::string clientName,
                                     std::initializer_list<std::pair<std::string_view, Handler>> entries)
    : clientName_(std::move(clientName)) {
    // try_emplace leaves an existing key alone; assigning would let a later duplicate win.
    for (const auto& [type, handler] : entries)
        handlers_.try_emplace(std::string(type), handler);
}

void BusClientHandlers::dispatch(const std::string& messageType, const nlohmann::json& payload) const {
    const auto found = handlers_.find(messageType);
    if (found == handlers_.end())
        return;
    const auto context = fmt::format("{}::processMessage({})", clientName_, messageType);
    except::reportUnhandledException(context, [&] { found->second(payload); });
}

// std::less<> lets the map search by string_view without building a std::string.
bool BusClientHandlers::handles(std::string_view messageType) const { return handlers_.contains(messageType); }

}  // namespace kestrane
