#pragma once

#include "BusTestSupport.hpp"
#include "kestrane/broker/PublicBroker.hpp"

#include <thread>

namespace kestrane::bustest {

// A broker on the given addresses, served on its own thread as the supervisor runs it; stopped and
// joined when the object goes.
class BrokerThread {
public:
    explicit BrokerThread(const BusAddresses& addresses)
        : broker_(std::make_unique<broker::PublicBroker>(addresses.publish, addresses.subscribe)),
          thread_([this] { broker_->run(); }) {}
    ~BrokerThread() {
        broker_->stop();
        join();
    }

    void join() {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::unique_ptr<broker::PublicBroker> broker_;
    std::thread thread_;
};

}  // namespace kestrane::bustest
