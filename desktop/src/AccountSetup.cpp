/*
 * Turns the account settings into what the program needs of them: the sign-in service with its
 * credentials cache, the host to pin, the web origins allowed to report back, and the sign-in
 * page's address. Each of these asks accountServiceSettingsFor anew, so they all follow the same
 * choice between environment and stored settings. An empty base URL means that no account service
 * is configured, which is a normal state and not an error.
 */
#include "kestrane/desktop/AccountSetup.hpp"

#include "kestrane/desktop/utils/DataFolders.hpp"
#include "kestrane/services/actions/WebPages.hpp"
#include "kestrane/services/settings/Settings.hpp"

#include <QRegularExpression>
#include <QUrl>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <stdexcept>

namespace kestrane {

namespace {

// An unset variable and an empty one look the same to the callers.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

accounts::AccountServiceSettings accountServiceSettingsFor(const Settings& settings) {
    // The environment is taken as a whole or not at all. Once the base URL is set there, the other
    // four values come from there too, empty where unset, and nothing is mixed in from the stored
    // settings.
    if (environment("KESTRANE_ACCOUNT_BASE_URL").empty())
        return accounts::readAccountServiceSettings(settings);
    return {environment("KESTRANE_ACCOUNT_BASE_URL"), environment("KESTRANE_ACCOUNT_CLIENT_ID"),
            environment("KESTRANE_ACCOUNT_CLIENT_SECRET_FILE"), environment("KESTRANE_ACCOUNT_CA_FILE"),
            environment("KESTRANE_ACCOUNT_PIN")};
}

AccountServices accountServicesFor(const Settings& settings) {
    AccountServices services;
    const auto configured = accountServiceSettingsFor(settings);
    if (configured.baseUrl.empty()) {
        spdlog::info("No account service is configured (Account/baseUrl): sign-in is unavailable");
    } else {
        // Refused settings cost only the sign-in: the error is logged, services.service stays as
        // it was made, and the caller still gets a usable result.
        try {
            services.service = accounts::accountServiceSetup(configured);
        } catch (const std::runtime_error& error) {
            spdlog::error("The account service settings are refused, sign-in is unavailable: {}", error.what());
        }
    }
    // Made in every case, with or without an account service.
    services.credentials = std::make_unique<accounts::CredentialsCache>(
        Utils::persistCacheDir(), accounts::makeDefaultKeyStore(Utils::appDataDir() / "credentials-key"));
    return services;
}

std::vector<PinnedHost> accountHostsFor(const Settings& settings) {
    const auto configured = accountServiceSettingsFor(settings);
    if (configured.baseUrl.empty())
        return {};
    // Refused settings give no host here instead of an exception, the same answer as when no
    // service is configured.
    try {
        return {accounts::accountHost(configured)};
    } catch (const std::runtime_error&) {
        return {};
    }
}

std::string originOf(std::string_view address) {
    const QUrl url(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return {};
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    const int port = url.port(defaultPort);
    // The encoded form gives an international name in its ASCII spelling. QUrl hands out an IPv6
    // host without brackets, so they are put back below: "::1" becomes "[::1]", which keeps its
    // colons apart from the port's.
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':')))
        host = QStringLiteral("[%1]").arg(host);
    std::string origin = fmt::format("{}://{}", scheme.toStdString(), host.toStdString());
    if (port != defaultPort)
        origin += fmt::format(":{}", port);
    return origin;
}

std::vector<std::string> accountPageOriginsFor(const Settings& settings) {
    std::vector<std::string> origins;
    if (std::string configured = originOf(accountServiceSettingsFor(settings).baseUrl); !configured.empty())
        origins.push_back(std::move(configured));
    const QString more = QString::fromStdString(settings.text("Account/pageOrigins"));
    for (const QString& entry : more.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts)) {
        const std::string text = entry.toStdString();
        // Only the bare origin: a page's path, query or a trailing "/" is not part of what a browser sends.
        if (std::string origin = originOf(text); !origin.empty() && origin == text) {
            origins.push_back(std::move(origin));
        } else {
            spdlog::error("Account/pageOrigins: '{}' is no origin (scheme://host[:port]) and is left out", text);
        }
    }
    spdlog::info("Pages that may report sign-ins and purchases come from: {}",
                 origins.empty() ? std::string("no origin") : fmt::format("{}", fmt::join(origins, ", ")));
    return origins;
}

std::string signInPageFor(const Settings& settings, std::uint16_t controlPort) {
    const std::string origin = originOf(accountServiceSettingsFor(settings).baseUrl);
    const std::string root = origin.empty() ? std::string(webpages::kAccountRoot) : origin + "/";
    const std::string ports = controlPort != 0 ? fmt::format("?ports={}", controlPort) : std::string();
    return root + ports + std::string(webpages::kLoginFragment);
}

}  // namespace kestrane
