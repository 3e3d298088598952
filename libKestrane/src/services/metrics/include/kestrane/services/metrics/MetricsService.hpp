#pragma once

#include "kestrane/services/busclient/BusClientHandlers.hpp"
#include "kestrane/services/busclient/IBusClient.hpp"
#include "kestrane/services/metrics/IMetricsService.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace kestrane {

class IMetrics;
class ILocaleHelper;

// What the service needs of the machine, given by the application (and by the tests).
struct MetricsHost {
    std::filesystem::path firstAppOpenFile;
    std::function<std::set<std::string>()> runningProcessNames;
    std::function<std::int64_t()> currentTimeMillis;
};

// Turns the application's own events, the audio agent's session reports and the front end's analytics
// into analytics events for the sender. The first front-end message fixes the application version every
// event carries.
// The QObject base comes first, as moc requires.
class MetricsService : public IBusClient, public IMetricsService {
    Q_OBJECT
public:
    MetricsService(IMetrics& metrics, const ILocaleHelper& localeHelper, MetricsHost host, QObject* parent = nullptr);

    void processMessage(const std::string& messageType, const nlohmann::json& payload) override;

    void voiceChangerStatusChanged(const nlohmann::json& message) override;
    void setHearMyself(const nlohmann::json& message) override;
    void AudioSessionStarted(const nlohmann::json& message) override;
    void AudioSessionEnded(const nlohmann::json& message) override;
    void SendMetrics(const nlohmann::json& message) override;
    void applicationOpen(const nlohmann::json& message) override;
    void applicationClose(const nlohmann::json& message) override;
    void AudioStreamStarted(const nlohmann::json& message) override;
    void audioStreamStopped(const nlohmann::json& message) override;
    void StartAudioStreamFailed(const nlohmann::json& message) override;
    void GlobalAudioSessionEnded(const nlohmann::json& message) override;
    void VoiceUnselected(const nlohmann::json& message) override;

    // Where an event property comes from in the message's object.
    enum class Kind { Copy, Duration };
    struct Property {
        std::string_view name;
        std::string_view source;
        Kind kind = Kind::Copy;
    };

public slots:
    void onClientsListUpdated(std::set<std::string, std::less<>> clientList);

private:
    BusClientHandlers buildHandlerTable();
    void checkAppVersionIfNeeded(const nlohmann::json& payload);
    // A state that is switched on and off: "<eventPrefix> Activated" or "... Deactivated".
    struct Switch {
        std::string_view reportName;
        std::string_view activeKey;
        std::string_view eventPrefix;
        Property activeTime;
    };
    void enqueueSwitch(const nlohmann::json& message, const Switch& which);
    void enqueue(const std::string& eventName, const nlohmann::json& properties);

    IMetrics& metrics_;
    const ILocaleHelper& localeHelper_;
    MetricsHost host_;
    BusClientHandlers handlers_;
    std::set<std::string, std::less<>> connectedApps_;
};

}  // namespace kestrane
