#pragma once

#include <filesystem>
#include <string_view>

namespace kestrane::audioagent {

// A file name the content agent gave, as a path inside the assets folder: refuses (Error 12) empty,
// absolute and rooted names, names with "..", and names that are not valid UTF-8.
std::filesystem::path confinedAssetName(std::string_view name);

}  // namespace kestrane::audioagent
