#pragma once

#include "kestrane/bus/Channel.hpp"
#include "kestrane/bus/Message.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace kestrane::agents::bus {

struct ReactorConfig {
    // Called on the reactor thread with each received message.
    std::function<void(Message)> messageCallback;
    // Called on the reactor thread with every failure of a poll step; without it the reactor logs.
    std::function<void(std::exception_ptr)> errorCallback;
    // Every SUB socket connects here (the broker's XPUB side).
    std::string subscribeAddress;
    // The PUB socket connects here (the broker's XSUB side).
    std::string publishAddress;
    std::chrono::milliseconds pollTimeout{10};
    // One SUB socket each, in this order. Every participant hears these five; one that reads only some
    // of them (the broker) spares the hub the copies it would ignore.
    std::vector<Channel> channels{Channel::Responses, Channel::Init, Channel::Commands, Channel::Errors,
                                  Channel::Events};
};

}  // namespace kestrane::agents::bus
