#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kestrane::audioagent {

// The audio agent's error codes (the values its replies carry).
enum class ErrorCode : std::int32_t {
    Unexpected = 1,
    DeviceOrStreamFailure = 2,
    InvalidValue = 12,
    PathNotFound = 14,
    StreamTransportFailure = 18,  // the sound server refused or lost a stream
    MissingMember = 22,
    MissingPayload = 23,
    MissingObject = 24,
    ContentAgentError = 26,
    Unsupported = 32,
    Cancelled = 33,
    TimedOut = 34,
};

struct Error {
    std::int32_t code = 0;
    std::string description;

    Error() = default;
    Error(ErrorCode errorCode, std::string text)
        : code(static_cast<std::int32_t>(errorCode)), description(std::move(text)) {}
    Error(std::int32_t errorCode, std::string text) : code(errorCode), description(std::move(text)) {}

    friend bool operator==(const Error&, const Error&) = default;
};

// Ends a step that cannot go on: the caller's handler turns the thrown Error into its answer.
template <class R>
auto valueOrThrow(R result) {
    if (!result)
        throw result.error();
    if constexpr (requires { result.value(); })
        return std::move(result.value());
}

// A value or the Error that kept it from being made.
template <class T>
class Result {
public:
    Result(T value) : content_(std::move(value)) {}
    Result(Error error) : content_(std::move(error)) {}

    bool ok() const { return content_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(content_); }
    const T& value() const { return std::get<0>(content_); }
    const Error& error() const { return std::get<1>(content_); }

private:
    std::variant<T, Error> content_;
};

template <>
class Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

}  // namespace kestrane::audioagent
