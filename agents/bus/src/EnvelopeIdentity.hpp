#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace kestrane::agents::bus {

// The texts of the top-level "type" and "id" members of a JSON object text, each empty when it is absent or
// no text, read without building the value (for envelopes too large to read whole). Stops at the bus's
// nesting limit.
std::pair<std::string, std::string> topLevelTypeAndId(std::string_view text);

}  // namespace kestrane::agents::bus
