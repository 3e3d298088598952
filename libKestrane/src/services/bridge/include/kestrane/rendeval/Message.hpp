#pragma once

#include "kestrane/json/Json.hpp"
#include "kestrane/rendeval/JsonMetaType.hpp"

#include <cstdint>
#include <string_view>

namespace kestrane::rendeval {

// What a bridge message is for; its name travels in "bridgeData"."type".
enum class MessageKind : std::uint64_t {
    Data = 0,        // no recognised kind; ignored on input
    AppMessage = 1,  // requests to the desktop program, its replies and notices
    BusMessage = 2,  // requests for the agents, and bus traffic forwarded to the front end
    Quit = 3,        // recognised on input, then ignored
};

// "data", "AppMessage", "BusMessage", "Quit"; a value outside the four gives the empty text.
std::string_view messageKindName(MessageKind kind);

// A message for the web front end, as the desktop services address it.
struct Message {
    Message() = default;
    explicit Message(nlohmann::json data) : kind(MessageKind::AppMessage), payload(std::move(data)) {}
    Message(MessageKind messageKind, nlohmann::json data) : kind(messageKind), payload(std::move(data)) {}

    MessageKind kind = MessageKind::Data;
    nlohmann::json payload;
};

}  // namespace kestrane::rendeval

Q_DECLARE_METATYPE(kestrane::rendeval::Message)
