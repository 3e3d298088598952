#pragma once

#include <optional>
#include <string_view>

namespace kestrane {

// Whether `candidate` names a later version than `current`: dot-separated decimal numbers compared as
// numbers, a missing part counting as 0 (1.0 is later than 0.4.96.1). Empty parts are skipped; whatever
// follows a part's digits is ignored (0.4.96-beta equals 0.4.96). Nothing for a text with no parts or a
// part without digits or beyond a 32-bit number.
std::optional<bool> isVersionNewer(std::string_view current, std::string_view candidate);

}  // namespace kestrane
