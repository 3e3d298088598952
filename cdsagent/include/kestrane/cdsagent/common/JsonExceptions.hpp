#pragma once

#include <exception>
#include <string>

namespace kestrane::cdsa::common {

// Root of the failures of reading JSON; never thrown by itself.
class JsonException : public std::exception {
public:
    explicit JsonException(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A JSON value is missing or has the wrong form.
class InvalidFormatException : public JsonException {
public:
    explicit InvalidFormatException(const std::string& message) : JsonException(message) {}
    explicit InvalidFormatException(const char* message) : JsonException(message) {}
};

}  // namespace kestrane::cdsa::common
