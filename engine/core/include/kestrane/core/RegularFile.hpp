#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

namespace kestrane::core {

// Files named from outside are opened only when they are regular files, checked on the opened descriptor:
// a FIFO, a device or a folder is refused at once instead of blocking the opener or reading forever, and
// a name swapped for one between a check and the open cannot slip through. `what` leads the messages
// ("Sound file", "Sub-voice"). A missing file throws kestrane::exceptions::FileNotFoundException, any
// other refusal kestrane::exceptions::FileReadException.

// A stream over the file, positioned at its start.
std::unique_ptr<std::istream> openRegularFile(const std::filesystem::path& path, std::string_view what);

// The whole file; a file larger than sizeLimit bytes is refused from its size, before anything is read.
std::string readRegularFile(const std::filesystem::path& path, std::uint64_t sizeLimit, std::string_view what);

}  // namespace kestrane::core
