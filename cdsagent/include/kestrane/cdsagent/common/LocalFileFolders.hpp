#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace kestrane::cdsa {

// The folders whose files a request from the bus may name for an upload or a removal. File names in
// such requests are outside input: a path is accepted only when, with every link followed, it lies
// strictly inside one of the folders.
class LocalFileFolders {
public:
    explicit LocalFileFolders(std::vector<std::filesystem::path> folders) : folders_(std::move(folders)) {}

    // The path with its links resolved when it lies inside a folder; nothing otherwise. Only the file
    // system's names are looked at: the file is never opened.
    std::optional<std::filesystem::path> confine(const std::filesystem::path& path) const;

    const std::vector<std::filesystem::path>& folders() const { return folders_; }

private:
    std::vector<std::filesystem::path> folders_;
};

}  // namespace kestrane::cdsa
