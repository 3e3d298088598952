/*
 * Separates a message dispatcher's callers from its implementation: messages given to onMessage()
 * reach the registered handlers while runLoop() runs, until scheduleStop().
 */
#pragma once

#include "kestrane/bus/Message.hpp"
#include "kestrane/bus/MessageHandlerBase.hpp"

#include <memory>

namespace kestrane::agents::bus {

class IMessagesControllerImpl {
public:
    virtual ~IMessagesControllerImpl() = default;
    virtual void onMessage(Message message) = 0;
    // Ownership passes in with the call, so the caller has lost the handler even when the result
    // is false.
    virtual bool registerHandler(std::unique_ptr<MessageHandlerBase> handler) = 0;
    virtual void runLoop() = 0;
    virtual void scheduleStop() = 0;
};

}  // namespace kestrane::agents::bus
