#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The text of the desktop entries the program writes for itself (freedesktop.org Desktop Entry format).
namespace kestrane::desktop {

// One argument of an Exec line: in double quotes, with '"', '`', '$' and '\' escaped by a backslash and
// '%' doubled, so blanks, quotes or a '%' in it can neither split it nor read as a field code.
std::string quoteExecArgument(std::string_view argument);

// A value written as a string of the format: backslash, newline, tab and carriage return escaped.
std::string escapeStringValue(std::string_view value);

// The handler of kestrane: links, started as `"<program>" %u`.
std::string urlSchemeHandlerEntry(const std::filesystem::path& program);

// The start at log-on, as `"<program>" --boot`.
std::string autostartEntry(const std::filesystem::path& program);

}  // namespace kestrane::desktop
