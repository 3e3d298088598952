#pragma once

#include "kestrane/core/Exceptions.hpp"

#include <concepts>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrane::soundboard {

namespace detail {
inline void appendPart(std::string& message, std::string_view part) { message += part; }
template <std::same_as<std::filesystem::path> Path>
void appendPart(std::string& message, const Path& part) {
    message += part.string();
}
inline void appendPart(std::string& message, std::integral auto part) { message += std::to_string(part); }
}  // namespace detail

// Throws `Exception` with the soundboard's message layout: the class name, ": ", the parts run
// together, and a line end.
template <class Exception, class... Parts>
[[noreturn]] void raiseSoundboard(const Parts&... parts) {
    std::string message = exceptions::exceptionTypeName<Exception>() + ": ";
    (detail::appendPart(message, parts), ...);
    message += '\n';
    throw Exception(std::move(message));
}

}  // namespace kestrane::soundboard
