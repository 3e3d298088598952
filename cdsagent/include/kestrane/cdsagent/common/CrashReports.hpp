#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace kestrane::cdsa {

// One crash-report event holding one exception (type, message), then the breadcrumb
// "Exception Sent: <type> <message>". The message is passed on as it is, braces included.
void sendExceptionReport(std::string_view type, std::string_view message);

// The same, with the message made by filling the format's placeholders with the arguments.
void sendExceptionReport(std::string_view type, std::string_view format, std::string_view argument);
void sendExceptionReport(std::string_view type, std::string_view format, std::string_view first,
                         std::string_view second);

void addCrashBreadcrumb(std::string_view text);

template <typename... Arguments>
void addCrashBreadcrumb(fmt::format_string<Arguments...> format, Arguments&&... arguments) {
    addCrashBreadcrumb(std::string_view(fmt::format(format, std::forward<Arguments>(arguments)...)));
}

}  // namespace kestrane::cdsa
