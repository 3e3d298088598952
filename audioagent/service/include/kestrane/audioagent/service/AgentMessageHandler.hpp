#pragma once

#include "kestrane/audioagent/service/AgentMessage.hpp"
#include "kestrane/bus/MessageHandlerBase.hpp"

#include <optional>
#include <spdlog/common.h>
#include <string>

namespace kestrane::audioagent {

// Base of the agent's command handlers: parses the message, checks its object, runs the body and turns
// whatever escapes the body into an error reply (an Error with its code, a JSON error with 32, anything
// else with 1), so nothing leaves the controller thread.
class AgentMessageHandler : public agents::bus::MessageHandlerBase {
public:
    explicit AgentMessageHandler(std::string type) : type_(std::move(type)) {}

    std::optional<agents::bus::Message> handle(const agents::bus::Message& message) final;
    agents::bus::MessageKey key() const override;
    virtual agents::bus::MessageKey replyKey() const;

    static agents::bus::Message makeReply(const AgentMessage& request);
    static agents::bus::Message makeReplyWithObject(const AgentMessage& request, nlohmann::json object);
    // Logs the failure at `level` (an error unless the caller knows it for an expected state).
    static agents::bus::Message makeErrorReply(const AgentMessage& request, const Error& error,
                                               spdlog::level::level_enum level = spdlog::level::err);

    // The reply to a request whose failure escaped a body or a completion callback.
    static agents::bus::Message replyToFailure(const AgentMessage& request, std::exception_ptr failure);

protected:
    // Empty: nothing is published now (the handler answers later through the message sender).
    virtual std::optional<agents::bus::Message> body(const AgentMessage& message) = 0;
    virtual bool objectRequired() const { return true; }

private:
    std::string type_;
};

class AudioProcessingEngine;
class AudioPlaybackEngine;

// Handlers that work through the processing engine.
class AudioProcessingMessageHandler : public AgentMessageHandler {
public:
    AudioProcessingMessageHandler(std::string type, AudioProcessingEngine& engine)
        : AgentMessageHandler(std::move(type)), engine_(engine) {}

protected:
    AudioProcessingEngine& engine_;
};

// Handlers that work through the playback engine.
class AudioPlaybackMessageHandler : public AgentMessageHandler {
public:
    AudioPlaybackMessageHandler(std::string type, AudioPlaybackEngine& engine)
        : AgentMessageHandler(std::move(type)), playback_(engine) {}

protected:
    AudioPlaybackEngine& playback_;
};

}  // namespace kestrane::audioagent
