#include "kestrane/services/websocket/ConnectionPolicy.hpp"

#include <algorithm>

namespace kestrane::ws {

ConnectionPolicy::ConnectionPolicy(std::vector<std::string> accountPageOrigins)
    : accountPageOrigins_(std::move(accountPageOrigins)) {}

bool ConnectionPolicy::isLoopback(const QHostAddress& address) {
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    if (mapped)
        return (ipv4 >> 24) == 127;
    return address == QHostAddress(QHostAddress::LocalHostIPv6);
}

bool ConnectionPolicy::admitsOrigin(const QString& origin) const {
    const std::string originText = origin.toStdString();
    return originText.empty() || std::ranges::find(accountPageOrigins_, originText) != accountPageOrigins_.end();
}

std::optional<std::string> ConnectionPolicy::refusal(const std::string& path, const QHostAddress& peer,
                                                     const QString& origin) const {
    if (!isLoopback(peer))
        return "peer " + peer.toString().toStdString() + " is not on this machine";
    const std::string originText = origin.toStdString();
    if (path == kControlApiPath) {
        if (!originText.empty())
            return "browser origin [" + originText + "] may not use the control API";
        return std::nullopt;
    }
    if (path == kLoginPagePath || path == kPurchasePagePath) {
        if (std::ranges::find(accountPageOrigins_, originText) == accountPageOrigins_.end())
            return "origin [" + originText + "] is not an account page";
    }
    return std::nullopt;
}

}  // namespace kestrane::ws
