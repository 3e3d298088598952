#include "kestrane/audioagent/service/AssetFileName.hpp"

#include "kestrane/audioagent/Error.hpp"

#include <fmt/format.h>

namespace kestrane::audioagent {

namespace {

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

std::filesystem::path confinedAssetName(std::string_view name) {
    const auto refuse = [name] {
        return Error{ErrorCode::InvalidValue, fmt::format("Invalid asset file name: {}", name)};
    };
    if (name.empty() || !isValidUtf8(name) || name.find('\0') != std::string_view::npos)
        throw refuse();
    const std::filesystem::path path(std::u8string(name.begin(), name.end()));
    if (path.is_absolute() || path.has_root_name() || path.has_root_directory())
        throw refuse();
    for (const auto& part : path) {
        if (part == "..")
            throw refuse();
    }
    return path;
}

}  // namespace kestrane::audioagent
