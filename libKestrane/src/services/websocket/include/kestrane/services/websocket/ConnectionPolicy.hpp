#pragma once

#include <QHostAddress>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace kestrane::ws {

inline constexpr const char* kControlApiPath = "/v1";
inline constexpr const char* kLoginPagePath = "/nlws";
inline constexpr const char* kPurchasePagePath = "/kssd";

// Who may open a connection on a path: only programs on this machine, and on the account pages' paths only
// those pages. Controllers send no Origin; a browser always does, so a web page the user opens elsewhere
// cannot drive the program through the control API.
class ConnectionPolicy {
public:
    explicit ConnectionPolicy(std::vector<std::string> accountPageOrigins);

    // Why the connection is refused, or nothing when it may go on.
    std::optional<std::string> refusal(const std::string& path, const QHostAddress& peer, const QString& origin) const;
    // Whether the handshake may complete for an Origin, before the path is known: no Origin (a controller) or
    // an account page's. Others are answered 403, so that a web page never learns that the program runs.
    bool admitsOrigin(const QString& origin) const;

    static bool isLoopback(const QHostAddress& address);

private:
    std::vector<std::string> accountPageOrigins_;
};

}  // namespace kestrane::ws
