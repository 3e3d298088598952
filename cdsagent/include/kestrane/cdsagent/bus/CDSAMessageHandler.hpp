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

// The frame of every content handler: the message runs as one task on the agent's executor while the
// dispatching thread waits, so messages are handled one at a time. A body fails with
// MessageHandlerException (its code), CredentialsUnauthorizedException (-89, and the request goes to
// the token authorizer for a replay) or any other exception (-100), answered on Errors.
class CDSAMessageHandler : public agents::bus::MessageHandlerBase {
public:
    std::optional<agents::bus::Message> handle(const agents::bus::Message& message) final {
        return handleMessage(message);
    }
    // The body's returned reply in bus form, or nothing. Without an executor (during teardown) the
    // message is dropped.
    std::optional<agents::bus::Message> handleMessage(const agents::bus::Message& message);

protected:
    virtual std::optional<CDSAMessage> handleMessageImpl(CDSAMessage request, TaskContext& context) = 0;

private:
    std::optional<agents::bus::Message> runTask(const CDSAMessage& request, const agents::bus::Uuid& taskId,
                                                Subflow& subflow);
    void answerFailure(const CDSAMessage& request, std::exception_ptr failure);
};

}  // namespace kestrane::cdsa::domain::messages::handlers
