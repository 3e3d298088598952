/*
 * Builds the address of the support page, with details of the system, the program and the user's
 * session as query parameters.
 */
#include "kestrane/desktop/utils/SupportUrl.hpp"

#include "kestrane/desktop/AppIdentity.hpp"
#include "kestrane/desktop/utils/SystemUtils.hpp"
#include "kestrane/services/actions/WebPages.hpp"
#include "kestrane/services/appsession/AppSession.hpp"

#include <QByteArray>

#include <fmt/format.h>

namespace kestrane::Utils {

namespace {

// "Linux_<distribution version>", as support tells systems apart.
const std::string& systemText() {
    // Built on the first call and kept, for example "Linux_24.04".
    static const std::string text = fmt::format("{}_{}", platformName(), osVersion());
    return text;
}

}  // namespace

std::string buildSupportUrl(std::string_view redirect) {
    const auto& session = AppSession::instance();
    const std::string devices = session.devicesInfo().dump();
    // Base64 turns the JSON of the device list into one value without quotes, braces or
    // ampersands.
    const QByteArray devicesBase64 = QByteArray(devices.data(), static_cast<qsizetype>(devices.size())).toBase64();
    // The first parameter follows kSupportBase directly, so that text must already end where a
    // query parameter can begin.
    return fmt::format("{}os={}&deviceId={}&arch={}&appVersion={}&userId={}&devices={}&redirect={}",
                       webpages::kSupportBase, systemText(), readMachineGuid(), "x86_64", desktop::kApplicationVersion,
                       session.userId(), devicesBase64.toStdString(), redirect);
}

}  // namespace kestrane::Utils
