#include "kestrane/cdsagent/bus/NimbelVersionRequester.hpp"

#include "kestrane/bus/PayloadMembers.hpp"
#include "kestrane/cdsagent/common/CrashReports.hpp"
#include "kestrane/cdsagent/domain/CDSAMessage.hpp"
#include "kestrane/cdsagent/domain/RequestReaders.hpp"

#include <spdlog/spdlog.h>

#include <mutex>
#include <stdexcept>

namespace kestrane::cdsa::data::datasources {

namespace bus = agents::bus;

namespace {
constexpr std::string_view kRequestTag = "NimbelVersionRequester [requestPeriodically]";
constexpr std::string_view kProcessTag = "NimbelVersionRequester [processMessage]";
}  // namespace

NimbelVersionRequester::NimbelVersionRequester(Callback callback, Send send)
    : callback_(std::move(callback)), send_(std::move(send)) {}

void NimbelVersionRequester::requestPeriodically(std::chrono::milliseconds interval) {
    send_();
    auto timer = std::make_unique<util::SeparateThreadTimer>([this] { timerStep(); }, interval, true);
    timer->schedule();
    // The reactor thread may already be looking for the answer, and cancels this timer when it comes.
    const std::unique_lock lock(lock_);
    timer_ = std::move(timer);
}

void NimbelVersionRequester::timerStep() {
    spdlog::debug("{} timed out", kRequestTag);
    if (isVersionReceived())
        return;
    spdlog::debug("{} request again", kRequestTag);
    send_();
}

bool NimbelVersionRequester::isVersionReceived() const {
    const std::shared_lock lock(lock_);
    return received_;
}

void NimbelVersionRequester::processMessage(const bus::Message& message) {
    // Everything else on the bus passes by here until the version is known: it is ignored unread.
    if (message.header.channel != bus::toNumber(bus::Channel::Responses) ||
        bus::textMember(message.payload, "type") != "GetNimbelVersion" ||
        bus::textMember(message.payload, "sourceType") != "AudioAgent") {
        return;
    }
    try {
        const auto reply = domain::fromBusMessage(message);
        spdlog::debug("{} received response", kProcessTag);
        domain::requireObject(reply);
        const auto text = reply.envelope.object->at("version").get<std::string>();
        const auto version = bus::SemanticVersion::parse(text);
        if (!version)
            throw std::invalid_argument("\"version\" is no semantic version: " + text);
        {
            const std::unique_lock lock(lock_);
            if (received_)
                return;
            if (timer_)
                timer_->cancel();
        }
        callback_(*version);
        const std::unique_lock lock(lock_);
        received_ = true;
    } catch (const std::exception& error) {
        spdlog::error("{} exception = {}", kProcessTag, error.what());
        sendExceptionReport(kProcessTag, error.what());
    }
}

}  // namespace kestrane::cdsa::data::datasources
