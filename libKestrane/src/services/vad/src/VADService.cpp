/*
 * Looks for the virtual microphone in the audio agent's device lists and answers the front end's
 * microphone requests. requestAudioDevices() asks for a list: one that holds the microphone ends
 * the check with vadInstalled, one without it leads to another question until a limit ends the
 * check with vadNotInstalled. A timer repeats questions that got no answer, and askAgainPending_
 * keeps the retry paths from overlapping. The default microphone found at construction is put back
 * by the destructor.
 */
#include "kestrane/services/vad/VADService.hpp"

#include "kestrane/audioagent/VirtualAudioDevice.hpp"
#include "kestrane/bus/Channel.hpp"
#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/services/actions/IAppActionHandler.hpp"
#include "kestrane/services/appsession/AppSession.hpp"
#include "kestrane/services/busclient/IBusService.hpp"
#include "kestrane/services/errors/ReportUnhandledException.hpp"

#include <QCoreApplication>
#include <QTimer>

#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace kestrane {

using nlohmann::json;

namespace {

// The audio agent's remapped source, by the sound server's name of it: its description also begins the
// description of the sink's monitor, which is an input too.
bool isVirtualMicrophone(const json& entry) {
    return entry.value("type", std::string()) == "input" &&
           entry.value("uniqueDeviceId", std::string()) == audioagent::VirtualAudioDevice::sourceName;
}

}  // namespace

VADService::VADService(IBusService* busService, IAppActionHandler* appActionHandler)
    : busService_(busService), appActionHandler_(appActionHandler) {
    unanswered_.setSingleShot(true);
    unanswered_.setInterval(answerWait);
    connect(&unanswered_, &QTimer::timeout, this, [this] {
        spdlog::debug("[VADService]: no answer from the audio agent within {} ms: asking again", answerWait.count());
        requestAudioDevices();
    });
    connectSignals();
    try {
        // Read before this service can make the virtual microphone the default, so the destructor
        // restores what was set at the start.
        startupDefaultIds_ = getDefaultMicrophone();
    } catch (const std::exception&) {
        // Reported by the failing step; with no ids there is nothing to restore.
    }
}

VADService::~VADService() {
    // An exception leaving a destructor would end the process, so nothing may escape. After a
    // failed reading at the start the ids are empty; setDefaultDevice then throws and the current
    // default stays as it is.
    try {
        setDefaultDevice(startupDefaultIds_);
    } catch (...) {
        // Reported by the failing step.
    }
}

// Can be called again at any time: Qt::UniqueConnection keeps a handler that is still connected
// from running twice per signal, while handlers that disconnected themselves after their answer
// are connected anew. Setting checking_ lets requestAudioDevices() start the answer timer again.
void VADService::connectSignals() {
    checking_ = true;
    connect(busService_, &IBusService::audioDevicesReceived, this, &VADService::onAudioDevicesReceived,
            Qt::UniqueConnection);
    connect(busService_, &IBusService::audioDevicesUnavailable, this, &VADService::onAudioDevicesUnavailable,
            Qt::UniqueConnection);
    connect(appActionHandler_, &IAppActionHandler::getOriginalDefaultMicrophone, this,
            &VADService::onGetOriginalDefaultMicrophone, Qt::UniqueConnection);
    connect(appActionHandler_, &IAppActionHandler::setDefaultMicrophone, this, &VADService::onSetDefaultMicrophone,
            Qt::UniqueConnection);
}

void VADService::resetConnections() {
    disconnect(busService_, nullptr, this, nullptr);
    connectSignals();
}

void VADService::requestAudioDevices() {
    const json request{{"type", "getAudioDevices"},
                       {"object", {{"appVersion", QCoreApplication::applicationVersion().toStdString()}}}};
    busService_->sendMessage(request, agents::bus::toNumber(agents::bus::Channel::Commands));
    // Starting a running timer restarts it, so answerWait counts from the latest question. Outside
    // a check the timer stays off, and a question without an answer is not repeated.
    if (checking_)
        unanswered_.start();
}

void VADService::onAudioDevicesReceived(nlohmann::json deviceList) {
    unanswered_.stop();
    except::reportUnhandledException("VADService::onAudioDevicesReceived", [&] { scan(deviceList); });
}

void VADService::onAudioDevicesUnavailable(QString reason) {
    unanswered_.stop();
    // Tested before the count goes up, so serverWaitLimit answers in a row may ask again and the
    // next one gives up. Each such answer counts, even when a new question is already pending; a
    // device list sets the count back to 0 in scan().
    if (serverWaits_ >= serverWaitLimit) {
        spdlog::error("[VADService]: the audio agent has had no sound server for {} answers: {}", serverWaitLimit,
                      reason.toStdString());
        giveUp(serverWaits_);
        return;
    }
    if (serverWaits_++ == 0)
        spdlog::info("[VADService]: the audio agent has no devices yet ({}): asking again until it has",
                     reason.toStdString());
    // One question at a time: another asker's answer must not start a second round.
    if (std::exchange(askAgainPending_, true))
        return;
    QTimer::singleShot(retryInterval, this, [this] {
        askAgainPending_ = false;
        requestAudioDevices();
    });
}

void VADService::scan(const json& deviceList) {
    // A list of devices shows that the agent has its sound server, so the waits for one start
    // over.
    serverWaits_ = 0;
    AppSession::instance().setDevicesInfo(deviceList);
    if (!deviceList.is_array())
        throw std::invalid_argument(fmt::format("The device list is no array but {}", deviceList.type_name()));
    for (const auto& entry : deviceList) {
        if (isVirtualMicrophone(entry)) {
            spdlog::info("[VADService::onAudioDevicesReceived]: the virtual microphone is there");
            // The check is closed and both answer handlers are dropped before the signal, so later
            // lists cannot emit vadInstalled again. A retry scheduled earlier may still send its
            // question, but with checking_ false it does not start the answer timer.
            endCheck();
            disconnect(busService_, &IBusService::audioDevicesReceived, this, &VADService::onAudioDevicesReceived);
            disconnect(busService_, &IBusService::audioDevicesUnavailable, this,
                       &VADService::onAudioDevicesUnavailable);
            emit vadInstalled();
            return;
        }
        // The virtual microphone has already returned above, so it is never recorded here as the
        // reported default. A list without a default entry keeps the record of an earlier one.
        if (entry.value("defaultDevice", false))
            reportedDefaultDevice_ = entry;
    }
    if (presenceRetries < retryLimit) {
        // Unlike the waits for a sound server, a retry counts only when it is really scheduled:
        // two lists arriving within one retryInterval use up one retry, not two.
        if (std::exchange(askAgainPending_, true))
            return;
        ++presenceRetries;
        QTimer::singleShot(retryInterval, this, [this] {
            askAgainPending_ = false;
            requestAudioDevices();
        });
        return;
    }
    giveUp(retryLimit);
}

void VADService::endCheck() {
    checking_ = false;
    unanswered_.stop();
}

// Both limits end here, each with its own count for the report. Only the bus connections are
// dropped, so the front end's microphone requests are still answered; resetConnections() brings
// the bus handlers back.
void VADService::giveUp(std::int32_t retries) {
    const auto value = fmt::format("After {} retries of {}ms", retries, retryInterval.count());
    const char* type = isVirtualAudioDriverInstalled() ? "Driver not found - VAD not showing up"
                                                       : "Driver not found - VAD process not detected";
    agents::bus::CrashReporter::captureException(type, value);
    endCheck();
    disconnect(busService_, nullptr, this, nullptr);
    emit vadNotInstalled();
}

void VADService::answerFrontEnd(const char* type, json object) {
    busService_->onSendToRendeval(rendeval::Message(json{{"type", type}, {"object", std::move(object)}}));
}

void VADService::onGetOriginalDefaultMicrophone() {
    answerFrontEnd("GetOriginalDefaultMicrophone", {{"devices", reportedDefaultDevice_}});
    // Answered once: further requests are ignored until connectSignals() runs again.
    disconnect(appActionHandler_, &IAppActionHandler::getOriginalDefaultMicrophone, this,
               &VADService::onGetOriginalDefaultMicrophone);
}

void VADService::onSetDefaultMicrophone() {
    try {
        setVirtualDeviceAsDefault();
    } catch (const std::exception& error) {
        spdlog::error("[VADService::onSetDefaultMicrophone]: {}", error.what());
        agents::bus::CrashReporter::captureException("VAD - Default microphone not set", error.what());
        // Returning before the disconnect keeps the handler in place, so the front end can ask
        // again after a failure. It gets no answer for the failed try.
        return;
    }
    answerFrontEnd("SetDefaultMicrophone", json::object());
    disconnect(appActionHandler_, &IAppActionHandler::setDefaultMicrophone, this, &VADService::onSetDefaultMicrophone);
}

// Best effort: the caller does not learn of a failure, which is left to the reports of the failing
// step.
void showVirtualEndpoints() {
    try {
        setVirtualDeviceVisibility(true);
    } catch (const std::exception&) {
        // Reported by the failing step.
    }
}

void hideVirtualEndpoints() {
    try {
        setVirtualDeviceVisibility(false);
    } catch (const std::exception&) {
        // Reported by the failing step.
    }
}

}  // namespace kestrane
