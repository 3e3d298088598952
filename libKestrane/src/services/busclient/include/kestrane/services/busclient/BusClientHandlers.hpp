#pragma once

#include "kestrane/json/Json.hpp"

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace kestrane {

// A bus client's fixed table from message type (exact, case-sensitive) to handler, and the one way every
// client dispatches through it.
class BusClientHandlers {
public:
    using Handler = std::function<void(const nlohmann::json& payload)>;

    // `clientName` names the client in its reports ("<clientName>::processMessage(<type>)"). A type listed
    // twice keeps its first handler.
    BusClientHandlers(std::string clientName, std::initializer_list<std::pair<std::string_view, Handler>> entries);

    // Runs the type's handler; whatever it throws becomes one crash-report event and one error line. A type
    // not in the table is ignored without a trace.
    void dispatch(const std::string& messageType, const nlohmann::json& payload) const;

    bool handles(std::string_view messageType) const;

private:
    std::string clientName_;
    std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace kestrane
