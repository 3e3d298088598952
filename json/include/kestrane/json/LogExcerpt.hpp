#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrane::json {

// How much of a text from outside (a service's answer, a peer's message) one log line shows: enough to tell
// what came, never the whole of a large one.
inline constexpr std::size_t kLogExcerptBytes = 1024;

// `text` when it is within `maxBytes`, else its first `maxBytes` bytes (a UTF-8 sequence is never cut) and how
// many more there were.
std::string logExcerpt(std::string_view text, std::size_t maxBytes = kLogExcerptBytes);

}  // namespace kestrane::json
