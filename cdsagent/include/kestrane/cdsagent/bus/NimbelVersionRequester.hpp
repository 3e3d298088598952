#pragma once

#include "kestrane/bus/Message.hpp"
#include "kestrane/bus/SemanticVersion.hpp"
#include "kestrane/cdsagent/util/SeparateThreadTimer.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <shared_mutex>

namespace kestrane::cdsa::data::datasources {

// Asks the audio agent for its engine version ("GetNimbelVersion" on Commands) at once and then every
// interval until the agent's reply arrives, and hands the version to the callback once.
class NimbelVersionRequester {
public:
    using Callback = std::function<void(const agents::bus::SemanticVersion&)>;
    using Send = std::function<void()>;

    // send publishes one request.
    explicit NimbelVersionRequester(Callback callback, Send send);

    void requestPeriodically(std::chrono::milliseconds interval);
    // Reactor thread: acts only on the audio agent's reply on Responses; failures are logged and
    // reported, and the requests go on.
    void processMessage(const agents::bus::Message& message);
    bool isVersionReceived() const;

private:
    void timerStep();

    const Callback callback_;
    const Send send_;
    mutable std::shared_mutex lock_;
    bool received_ = false;
    std::unique_ptr<util::SeparateThreadTimer> timer_;
};

}  // namespace kestrane::cdsa::data::datasources
