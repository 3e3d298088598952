#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrane {

// A secret that a setting names by its file, so that it never stands in settings.ini itself: the file must be
// a non-empty regular file of this user's of at most `maxBytes`, readable by no one else and no link. Trailing
// line ends and spaces are dropped. Throws std::runtime_error naming the setting and the file otherwise.
std::string readSecretFile(std::string_view setting, const std::filesystem::path& file, std::uintmax_t maxBytes);

}  // namespace kestrane
