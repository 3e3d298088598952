#pragma once

#include "kestrane/bus/Uuid.hpp"

#include <string>
#include <string_view>

namespace kestrane::agents::bus {

// A message's id as its sender wrote it. A reply carries the text back byte for byte, so that a sender
// spelling its ids in upper case or without dashes still finds its replies; whoever compares ids
// compares the UUID, which is the same for every spelling.
class MessageId {
public:
    // The nil id, written as the nil UUID.
    MessageId() = default;
    // A UUID of our own making, written in the lower-case grouped form.
    explicit MessageId(const Uuid& uuid) : uuid_(uuid), text_(uuid.toString()) {}

    static MessageId generate() { return MessageId(Uuid::generate()); }
    // The text kept as it is when Uuid::fromText reads a UUID from it; the nil id otherwise, so that
    // nothing but a UUID spelling is ever written back.
    static MessageId fromText(std::string_view text);

    const Uuid& uuid() const { return uuid_; }
    const std::string& text() const { return text_; }
    bool isNil() const { return uuid_.isNil(); }

private:
    MessageId(const Uuid& uuid, std::string_view text) : uuid_(uuid), text_(text) {}

    Uuid uuid_;
    std::string text_ = Uuid{}.toString();
};

}  // namespace kestrane::agents::bus
