#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

namespace agents::auth {
class IAuthTokenProvider;
}
class AudioSessionMonitor;
class IBusService;
class IRestClient;
class IUpdater;
class IWebRequests;
class Metrics;
class MetricsService;
class QtLocaleHelper;
class Settings;

// The analytics session with its metrics service, and the update check, of one run, as settings.ini
// configures them. Analytics leave the computer only for "Analytics/eventsUrl" (an https:// address), with
// Basic authentication by "Analytics/apiKey" and the secret in the file "Analytics/apiSecretFile", trusted by
// "Analytics/pin" and "Analytics/caFile" when set (else the platform's store). The account service ("Account"
// group) answers the update check and, only when analytics are sent, the user's address; without one neither
// is asked. Settings that are refused are logged and leave that part off.
class TelemetryServices {
public:
    TelemetryServices(const Settings& settings, IBusService& bus, agents::auth::IAuthTokenProvider& tokens,
                      AudioSessionMonitor& sessions);
    // The last analytics, "session_end" among them, are sent once more before it returns.
    ~TelemetryServices();

    void sendApplicationOpen(bool boot);
    void sendApplicationClose(const std::optional<std::string>& forcedCloseReason);

    // Asks the account service for a build newer than `version`. When there is one, the windows are hidden and
    // the user is told where to get it, and the application quits; true then. A check that fails, a reply that
    // cannot be read, or no account service: logged, and start-up goes on (false).
    bool offerNewerBuild(std::string_view version, bool headless, const std::function<void()>& hideWindows);

private:
    std::optional<QString> newerBuild(std::string_view version);

    std::unique_ptr<IRestClient> restClient_;
    std::unique_ptr<IWebRequests> webRequests_;
    std::unique_ptr<QtLocaleHelper> localeHelper_;
    std::unique_ptr<Metrics> metrics_;
    std::unique_ptr<MetricsService> metricsService_;
    std::unique_ptr<IUpdater> updater_;
};

}  // namespace kestrane
