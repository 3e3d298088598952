#pragma once

#include <string_view>

namespace kestrane::soundboard {

// The 25-character key with which delivered sound files are XOR-obfuscated. It hides the files from
// casual players; it protects nothing, since it ships with every copy of the program. This is its one
// home: it is handed only to the de-obfuscating stream and never logged.
std::string_view defaultContentStreamKey();

}  // namespace kestrane::soundboard
