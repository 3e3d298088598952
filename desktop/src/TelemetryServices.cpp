/*
 * Builds the services that report usage and look for a newer build, and connects them to the bus
 * and the session monitor. The settings are read first: the account service and the analytics
 * collector each yield an optional setup, and their trust data goes into one REST client that both
 * share. Refused settings are logged and switch off their own part, while the other carries on.
 * Application open and close records go directly to the metrics service, not over the bus.
 */
#include "kestrane/desktop/TelemetryServices.hpp"

#include "kestrane/desktop/AccountSetup.hpp"

#include "kestrane/desktop/ApplicationRecords.hpp"
#include "kestrane/desktop/UpdatePrompt.hpp"
#include "kestrane/desktop/utils/DataFolders.hpp"
#include "kestrane/desktop/utils/SystemUtils.hpp"
#include "kestrane/https/TrustSettings.hpp"
#include "kestrane/services/accounts/AccountServiceSetup.hpp"
#include "kestrane/services/analytics/Metrics.hpp"
#include "kestrane/services/busclient/IBusService.hpp"
#include "kestrane/services/metrics/MetricsFields.hpp"
#include "kestrane/services/metrics/MetricsService.hpp"
#include "kestrane/services/power/QtLocaleHelper.hpp"
#include "kestrane/services/rest/RestClient.hpp"
#include "kestrane/services/sessions/AudioSessionMonitor.hpp"
#include "kestrane/services/settings/SecretFile.hpp"
#include "kestrane/services/settings/Settings.hpp"
#include "kestrane/services/updates/NoticeUpdater.hpp"
#include "kestrane/services/updates/Updater.hpp"
#include "kestrane/services/webrequests/RestWebRequests.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <array>
#include <stdexcept>

namespace kestrane {

namespace {

constexpr std::uintmax_t kMaxApiSecretBytes = 4096;
constexpr int kMaxEventsUrlLength = 2048;
// Our application's key for the device id derived from the machine id.
constexpr std::array<unsigned char, 16> kDeviceIdKey = {0x6b, 0x1e, 0x93, 0x4f, 0xd2, 0x07, 0x4a, 0x5c,
                                                        0xb8, 0x31, 0xe6, 0x0d, 0x7a, 0xc4, 0x29, 0x95};

// The host is present only when a pin or a CA file is configured for the collector; otherwise the
// REST client gets no entry for it from here.
struct AnalyticsSetup {
    AnalyticsEndpoint endpoint;
    std::optional<PinnedHost> host;
};

struct AccountSetup {
    std::string baseUrl;
    PinnedHost host;
};

// The machine id is never sent: /etc/machine-id is meant to stay on the machine, so the collector gets a
// GUID derived from it for this application only (the way systemd derives its application-specific ids).
std::string analyticsDeviceId() {
    const std::string_view machine = Utils::readMachineGuid();
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // HMAC-SHA256 yields 32 bytes, of which the first 16 become the id. The same machine id and
    // key give the same result, so the id stays stable between runs without being stored, and it
    // changes if the key does.
    HMAC(EVP_sha256(), machine.data(), static_cast<int>(machine.size()), kDeviceIdKey.data(), kDeviceIdKey.size(),
         digest.data(), &length);
    // These two lines set the version and variant bits of a version 4 GUID and keep the other
    // bits. A byte 0xAB at index 6 becomes 0x4B, and a byte 0xFF at index 8 becomes 0xBF.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x40);
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
    std::string id;
    for (std::size_t i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the usual groups of 8, 4, 4, 4 and 12 hex
        // digits, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id += '-';
        id += fmt::format("{:02x}", digest[i]);
    }
    return id;
}

// Empty for two different reasons: no address is configured, which is normal and stays silent, or
// the settings are refused, which is logged as an error. Callers treat both as having no account
// service.
std::optional<AccountSetup> configuredAccountService(const Settings& settings) {
    const auto configured = accountServiceSettingsFor(settings);
    if (configured.baseUrl.empty())
        return std::nullopt;
    try {
        auto setup = accounts::accountServiceSetup(configured);
        return AccountSetup{setup.config.baseUrl, std::move(setup.host)};
    } catch (const std::runtime_error& error) {
        spdlog::error("The account service settings are refused, no update check is made: {}", error.what());
        return std::nullopt;
    }
}

// Reads the settings all or nothing. A refused address throws std::runtime_error, which
// configuredAnalytics turns into an empty result, so a half-filled setup never gets out.
AnalyticsSetup readAnalyticsSetup(const Settings& settings) {
    AnalyticsSetup setup;
    const std::string eventsUrl = settings.text("Analytics/eventsUrl");
    // Strict parsing makes an address with illegal characters invalid, where the tolerant mode
    // would quietly correct it.
    const QUrl url(QString::fromStdString(eventsUrl), QUrl::StrictMode);
    if (eventsUrl.size() > kMaxEventsUrlLength || !url.isValid() || url.scheme() != QLatin1String("https") ||
        url.host().isEmpty() || !url.userInfo().isEmpty())
        throw std::runtime_error(fmt::format("Analytics/eventsUrl must be an https:// address of at most {} "
                                             "characters without user information: {}",
                                             kMaxEventsUrlLength, eventsUrl));
    setup.endpoint.eventsUrl = eventsUrl;
    setup.endpoint.apiKey = settings.text("Analytics/apiKey");
    const std::string secretFile = settings.text("Analytics/apiSecretFile");
    // The setting holds the secret file's name, not the secret. Without a name the endpoint keeps
    // its default secret.
    if (!secretFile.empty())
        setup.endpoint.apiSecret = readSecretFile("Analytics/apiSecretFile", secretFile, kMaxApiSecretBytes);
    const std::string pin = settings.text("Analytics/pin");
    const std::string caFile = settings.text("Analytics/caFile");
    // Either value alone is enough to give the collector its own trust entry.
    if (!pin.empty() || !caFile.empty())
        setup.host = PinnedHost{RestClient::hostAndPortOf(url.toString().toStdString()),
                                https::trustFromSettings("Analytics/pin", pin, "Analytics/caFile", caFile)};
    return setup;
}

std::optional<AnalyticsSetup> configuredAnalytics(const Settings& settings) {
    // An empty address is the ordinary way to have analytics off, so it is logged as information
    // and not as an error.
    if (settings.text("Analytics/eventsUrl").empty()) {
        spdlog::info("No analytics endpoint is configured (Analytics/eventsUrl): no analytics are sent");
        return std::nullopt;
    }
    try {
        return readAnalyticsSetup(settings);
    } catch (const std::runtime_error& error) {
        spdlog::error("The analytics settings are refused, no analytics are sent: {}", error.what());
        return std::nullopt;
    }
}

}  // namespace

// The order of construction follows the dependencies: the web requests are built on the REST
// client, Metrics and the updater on the web requests, and the metrics service on Metrics and the
// locale helper. Each must exist before the next one dereferences it.
TelemetryServices::TelemetryServices(const Settings& settings, IBusService& bus,
                                     agents::auth::IAuthTokenProvider& tokens, AudioSessionMonitor& sessions) {
    const auto account = configuredAccountService(settings);
    auto analytics = configuredAnalytics(settings);
    std::vector<PinnedHost> hosts;
    if (account)
        hosts.push_back(account->host);
    if (analytics && analytics->host)
        hosts.push_back(*analytics->host);
    // Without analytics the endpoint stays at its defaults, but Metrics and the metrics service
    // are still made. The send methods can therefore use metricsService_ without a null check.
    AnalyticsEndpoint endpoint;
    if (analytics) {
        endpoint = std::move(analytics->endpoint);
        // The user's address is asked for the analytics alone.
        if (account)
            endpoint.backendBaseUrl = account->baseUrl;
    }
    restClient_ = std::make_unique<RestClient>(std::move(hosts));
    webRequests_ = std::make_unique<RestWebRequests>(*restClient_);
    localeHelper_ = std::make_unique<QtLocaleHelper>();
    // The device id and the clock are passed as functions, so neither is worked out at this point.
    BatchIdentity identity{std::string(Utils::platformName()), Utils::osVersion(), &analyticsDeviceId,
                           &metrics::currentTimeMillis};
    metrics_ = std::make_unique<Metrics>(*webRequests_, tokens, std::move(endpoint), std::move(identity));
    metrics_->setUserIp();
    metricsService_ = std::make_unique<MetricsService>(
        *metrics_, *localeHelper_,
        MetricsHost{Utils::firstAppOpenFile(), &Utils::runningProcessNames, &metrics::currentTimeMillis});
    QObject::connect(&bus, &IBusService::newInternallyManagedMessageReceived, metricsService_.get(),
                     &MetricsService::processMessage);
    QObject::connect(metricsService_.get(), &IBusClient::notifyFrontEnd, &bus, &IBusService::onSendToRendeval);
    QObject::connect(&sessions, &AudioSessionMonitor::notifyClientsListUpdated, metricsService_.get(),
                     &MetricsService::onClientsListUpdated);
    // A null updater_ is how newerBuild knows that no account service is available.
    if (account)
        updater_ = std::make_unique<Updater>(*webRequests_, account->baseUrl);
}

// Defined here, where the members' types are complete, because unique_ptr needs the full type to
// delete its object.
TelemetryServices::~TelemetryServices() = default;

void TelemetryServices::sendApplicationOpen(bool boot) {
    // The start-up time is taken from a steady clock, so a change of the system time during
    // start-up does not distort it.
    const auto record = desktop::applicationOpenRecord(std::chrono::steady_clock::now() - desktop::programStart(), boot);
    spdlog::debug("Application Open Type [{}]", record["object"]["appOpenType"].get<std::string>());
    metricsService_->processMessage("applicationOpen", record);
}

void TelemetryServices::sendApplicationClose(const std::optional<std::string>& forcedCloseReason) {
    if (forcedCloseReason)
        spdlog::debug("Application close was forced with reason '{}'", *forcedCloseReason);
    metricsService_->processMessage("applicationClose", desktop::applicationCloseRecord(forcedCloseReason));
}

// True means that a newer build was found and offered, whatever the user answered. On false
// nothing was shown and hideWindows was not called.
bool TelemetryServices::offerNewerBuild(std::string_view version, bool headless,
                                        const std::function<void()>& hideWindows) {
    const auto downloadUrl = newerBuild(version);
    if (!downloadUrl)
        return false;
    // The windows go first, so the prompt does not appear along with them.
    hideWindows();
    UpdatePrompt prompt(headless);
    NoticeUpdater(*downloadUrl, prompt, [](const QUrl& url) { return QDesktopServices::openUrl(url); },
                  [] { QCoreApplication::quit(); })
        .checkForUpdates();
    return true;
}

std::optional<QString> TelemetryServices::newerBuild(std::string_view version) {
    if (!updater_) {
        spdlog::info("No account service is configured: no newer build is looked for");
        return std::nullopt;
    }
    // The answer comes through a signal into this local. Only what is emitted before checkUpdate
    // returns counts: context is destroyed on leaving, which cuts both connections. No lambda can
    // then write to a dead variable, and repeated calls do not pile up connections.
    std::optional<QString> downloadUrl;
    QObject context;
    QObject::connect(updater_.get(), &IUpdater::updateAvailable, &context,
                     [&downloadUrl](const QString& url) { downloadUrl = url; });
    // A failed check leaves downloadUrl empty, so to the caller it looks the same as having no
    // newer build.
    QObject::connect(updater_.get(), &IUpdater::updateCantBeChecked, &context, [](const QString& message) {
        spdlog::error("The update check failed, start-up goes on: {}", message.toStdString());
    });
    updater_->checkUpdate(version);
    return downloadUrl;
}

}  // namespace kestrane
