#pragma once

#include "kestrane/bus/MessageHandlerBase.hpp"
#include "kestrane/bus/Uuid.hpp"
#include "kestrane/cdsagent/app/TaskExecutor.hpp"
#include "kestrane/cdsagent/domain/CDSAMessage.hpp"

#include <optional>

namespace kestrane::cdsa::domain::messages::handlers {

// What a handler body gets besides its request: the subflow of its task and the task id.
struct TaskContext {
    Subflow& subflow;
    agents::bus::Uuid taskId;
};

// The frame of every content handler: the message runs as one task of the agent's executor, on a thread
// of its own, and the dispatching thread goes on with the next message at once; a reply the body returns
// is sent when the task (its subtasks included) has ended. A body fails with MessageHandlerException (its
// code), CredentialsUnauthorizedException (-89, and the request goes to the token authorizer for a replay)
// or any other exception (-100), answered on Errors. A message that cannot be read is answered -95 when
// its type and id can be, else only logged.
class CDSAMessageHandler : public agents::bus::MessageHandlerBase {
public:
    std::optional<agents::bus::Message> handle(const agents::bus::Message& message) final {
        return handleMessage(message);
    }
    // Always nothing: the task sends its answers itself. Without an executor, or once it is closed (during
    // teardown), the message is dropped.
    std::optional<agents::bus::Message> handleMessage(const agents::bus::Message& message);

protected:
    virtual std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) = 0;
    // A handler whose body changes what the next messages depend on (the session's credentials) runs on
    // the dispatching thread, before the next message is dispatched; its body must not wait on the network.
    virtual bool runsBeforeTheNextMessage() const { return false; }

private:
    void runTask(const CDSAMessage& request, const agents::bus::Uuid& taskId, Subflow& subflow);
    void answerFailure(const CDSAMessage& request, std::exception_ptr failure);
};

// A request whose envelope cannot be read is still answered with the bad-request error when its type and id
// can be: the sender would otherwise wait for an answer that never comes. Commands only.
void answerUnreadable(const agents::bus::Message& message, const char* reason);

}  // namespace kestrane::cdsa::domain::messages::handlers
