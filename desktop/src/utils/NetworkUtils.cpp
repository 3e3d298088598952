/*
 * Finds a free TCP port by listening on port 0, which lets the system choose; returns 0 on
 * failure.
 */
#include "kestrane/desktop/utils/NetworkUtils.hpp"

#include <QHostAddress>
#include <QTcpServer>

namespace kestrane::Utils {

std::uint16_t findFreeTcpPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::Any, 0))
        return 0;
    const auto port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace kestrane::Utils
