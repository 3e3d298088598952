#pragma once

#include <QByteArray>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

// Icon files that the content agent puts in the cache folder, named by content data.
namespace kestrane::ws::control_api {

struct IconFile {
    std::filesystem::path path;
    QByteArray bytes;
    std::string base64;
};

// Why a name or file is not served: the name is not a plain file name, or the file is no regular file or
// is over the size limit.
struct IconRefused {
    std::string reason;
};
struct IconAbsent {};

using IconLookup = std::variant<IconFile, IconAbsent, IconRefused>;

// The icon `name` inside `cacheDirectory`, read whole when it is a regular file of at most `maxBytes`.
IconLookup readIcon(const std::filesystem::path& cacheDirectory, const std::string& name, std::uintmax_t maxBytes);

// Whether the name may stand for a file of the cache folder: one path component, no separators.
bool isPlainFileName(const std::string& name);

// The icon drawn over the controllers' 144 x 144 background, as PNG in Base64; nothing when the bytes are no
// picture.
std::optional<std::string> composeSelectedIcon(const QByteArray& iconBytes);

}  // namespace kestrane::ws::control_api
