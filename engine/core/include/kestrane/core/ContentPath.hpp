#pragma once

#include <filesystem>
#include <string_view>

namespace kestrane::core {

// Voice documents name their files (related documents, sub-graph files, sound files) relative to the
// content folder. Such names come from outside, so they may never reach a file elsewhere: an empty name,
// an absolute name ("/x", "\x", "C:..."), or one with a ".." component is refused with
// kestrane::exceptions::IncorrectFormatException. Both "/" and "\" separate components.
std::filesystem::path resolveContentPath(const std::filesystem::path& contentFolder, std::string_view relativeUtf8);

// The same check without resolving: throws for a name that resolveContentPath refuses.
void checkContentRelativeName(std::string_view relativeUtf8);

}  // namespace kestrane::core
