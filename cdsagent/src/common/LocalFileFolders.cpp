#include "kestrane/cdsagent/common/LocalFileFolders.hpp"

#include <algorithm>

namespace kestrane::cdsa {

namespace {

std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    if (error)
        return std::nullopt;
    auto real = std::filesystem::weakly_canonical(absolute, error);
    if (error)
        return std::nullopt;
    return real;
}

// Components of a resolved path, without the empty one a trailing separator leaves.
std::vector<std::filesystem::path> componentsOf(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> components;
    for (const auto& component : path) {
        if (!component.empty())
            components.push_back(component);
    }
    return components;
}

bool liesStrictlyInside(const std::vector<std::filesystem::path>& file,
                        const std::vector<std::filesystem::path>& folder) {
    return file.size() > folder.size() && std::equal(folder.begin(), folder.end(), file.begin());
}

bool liesInAny(const std::vector<std::filesystem::path>& file, const std::vector<std::filesystem::path>& folders) {
    return std::any_of(folders.begin(), folders.end(), [&](const std::filesystem::path& folder) {
        const auto realFolder = folder.empty() ? std::nullopt : resolved(folder);
        return realFolder && liesStrictlyInside(file, componentsOf(*realFolder));
    });
}

}  // namespace

std::optional<std::filesystem::path> LocalFileFolders::confine(const std::filesystem::path& path) const {
    if (path.empty())
        return std::nullopt;
    const auto file = resolved(path);
    if (!file)
        return std::nullopt;
    const auto fileComponents = componentsOf(*file);
    if (!liesInAny(fileComponents, folders_) || liesInAny(fileComponents, excluded_))
        return std::nullopt;
    return file;
}

}  // namespace kestrane::cdsa
