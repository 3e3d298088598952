#pragma once

#include "kestrane/services/errors/ErrorCode.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace kestrane::except {

// Root of the desktop program's exceptions: a code and a message fixed at construction, and the class's
// short name, which crash reports use as the exception type.
class BaseException : public std::exception {
public:
    const char* what() const noexcept override { return message_.c_str(); }
    virtual std::string_view exceptionName() const = 0;
    ErrorCode code() const { return code_; }

protected:
    // "<qualified class>:<file>:<line>:<code name>:<message>".
    BaseException(std::string_view qualifiedName, std::string_view file, int line, ErrorCode code,
                  std::string_view message);
    // "<code name>:<message>".
    BaseException(ErrorCode code, std::string_view message);

private:
    ErrorCode code_;
    std::string message_;
};

// A class name usable as a template argument.
template <std::size_t N>
struct ClassName {
    constexpr ClassName(const char (&text)[N]) { std::copy_n(text, N, value); }
    constexpr std::string_view view() const { return {value, N - 1}; }
    char value[N];
};

// Whether a family's messages name the raising class and source line, or only the code.
enum class MessageForm { WithLocation, CodeOnly };

// One member of the family: its own type (so handlers can catch it alone) and its short name.
template <ClassName Name, MessageForm Form>
class NamedException final : public BaseException {
public:
    explicit NamedException(
        ErrorCode code, std::string_view message,
        std::source_location where = std::source_location::current()) requires(Form == MessageForm::WithLocation)
        : BaseException(qualifiedName(), where.file_name(), static_cast<int>(where.line()), code, message) {}

    NamedException(ErrorCode code, std::string_view message) requires(Form == MessageForm::CodeOnly)
        : BaseException(code, message) {}

    std::string_view exceptionName() const override { return Name.view(); }

private:
    static std::string qualifiedName() { return "kestrane::except::" + std::string(Name.view()); }
};

using MalformedMessageException = NamedException<"MalformedMessageException", MessageForm::WithLocation>;
using ControlApiException = NamedException<"ControlApiException", MessageForm::WithLocation>;
using WebSocketMessageSenderException = NamedException<"WebSocketMessageSenderException", MessageForm::WithLocation>;
using ImageFileConversionException = NamedException<"ImageFileConversionException", MessageForm::CodeOnly>;

}  // namespace kestrane::except
