#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace kestrane::cdsa::domain::messages {

// How a content handler fails a request with a chosen error code; the handler frame answers it on the
// Errors channel with that code and text.
class MessageHandlerException : public std::exception {
public:
    MessageHandlerException(std::int32_t code, std::string message) : code_(code), message_(std::move(message)) {}
    MessageHandlerException(std::int32_t code, const char* message) : code_(code), message_(message) {}

    std::int32_t code() const { return code_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::int32_t code_;
    std::string message_;
};

}  // namespace kestrane::cdsa::domain::messages
