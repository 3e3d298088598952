#pragma once

#include "kestrane/json/Json.hpp"
#include "kestrane/services/vad/DefaultAudioEndpoints.hpp"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>

namespace kestrane {

class IAppActionHandler;
class IBusService;

// Waits for the virtual microphone in the audio agent's device list before the front end may load, answers
// the front end's two microphone requests, and puts back at its end the default source that was in force
// when it was made. Lives on the main thread; its slots run there.
//
// A presence check is one requestAudioDevices and the scans of the lists that come back: each list without
// the virtual microphone is asked for again after retryInterval, until retryLimit retries of the whole
// process are used up (they are never given back), and then the check gives up with vadNotInstalled. Each
// check ends with at most one of the two signals; each front-end request is answered at most once until
// resetConnections arms the service again.
//
// An audio agent without a sound server answers with an error instead of a list (a desktop started at log-on
// may come before the session's sound server). The check then asks again every retryInterval while the agent
// waits for its server, and uses no retry for it, so that once the server is up it goes on as a check
// started after the server; it gives up as above only when the server has not come within
// serverWaitLimit answers.
//
// A question that no answer follows within answerWait is asked again, without using a retry: the first one
// goes out the moment the broker lists the audio agent, which may not take commands yet (its handshake, or
// its subscription to them, may still be on its way), and is then lost. A check asks one question at a time,
// so that the late answer to a question that was asked again starts no second round.
class VADService : public QObject {
    Q_OBJECT
public:
    static constexpr std::int32_t retryLimit = 20;
    static constexpr std::chrono::milliseconds retryInterval{500};
    // A minute of answers without a sound server.
    static constexpr std::int32_t serverWaitLimit = 120;
    static constexpr std::chrono::milliseconds answerWait{2000};

    // `appActionHandler` is the source of the front end's two microphone requests. Neither pointer is owned;
    // both must outlive the service.
    VADService(IBusService* busService, IAppActionHandler* appActionHandler);
    // Restores the default source read at construction; a failure is only reported.
    ~VADService() override;

    // Asks the audio agent for its devices.
    void requestAudioDevices();
    // Drops every connection from the bus service and makes the three connections again.
    void resetConnections();

signals:
    void vadInstalled();
    void vadNotInstalled();

public slots:
    // Never throws: a list that cannot be read is reported and ends the check without a retry.
    void onAudioDevicesReceived(nlohmann::json deviceList);
    void onAudioDevicesUnavailable(QString reason);
    void onSetDefaultMicrophone();
    void onGetOriginalDefaultMicrophone();

private:
    void connectSignals();
    void scan(const nlohmann::json& deviceList);
    // The check ends: nothing it hears any more.
    void endCheck();
    // `retries`: how many times the devices were asked for again before giving up, each retryInterval after an
    // answer.
    void giveUp(std::int32_t retries);
    void answerFrontEnd(const char* type, nlohmann::json object);

    // Retries used by every check of the process.
    static inline std::int32_t presenceRetries = 0;

    // Answers without a sound server in the current check.
    std::int32_t serverWaits_ = 0;
    bool askAgainPending_ = false;
    // Whether a check is on: its answers reach the slots.
    bool checking_ = false;
    // Runs from each question of a check until an answer comes.
    QTimer unanswered_;
    nlohmann::json reportedDefaultDevice_ = nlohmann::json::object();
    IBusService* busService_;
    IAppActionHandler* appActionHandler_;
    DefaultMicrophoneIds startupDefaultIds_;
};

// Show and hide the virtual microphone's endpoints; a failure is only reported.
void showVirtualEndpoints();
void hideVirtualEndpoints();

}  // namespace kestrane
