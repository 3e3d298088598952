#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace kestrane::cdsa {

// The folders whose files a request from the bus may name for an upload or a removal. File names in
// such requests are outside input: a path is accepted only when, with every link followed, it lies
// strictly inside one of the folders and inside none of the excluded ones.
class LocalFileFolders {
public:
    explicit LocalFileFolders(std::vector<std::filesystem::path> folders,
                              std::vector<std::filesystem::path> excluded = {})
        : folders_(std::move(folders)), excluded_(std::move(excluded)) {}

    // The path with its links resolved when it lies inside a folder and no excluded one; nothing
    // otherwise. Only the file system's names are looked at: the file is never opened.
    std::optional<std::filesystem::path> confine(const std::filesystem::path& path) const;

    const std::vector<std::filesystem::path>& folders() const { return folders_; }

private:
    std::vector<std::filesystem::path> folders_;
    std::vector<std::filesystem::path> excluded_;
};

}  // namespace kestrane::cdsa
