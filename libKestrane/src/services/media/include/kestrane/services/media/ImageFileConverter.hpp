#pragma once

#include "kestrane/services/media/IImageFileConverter.hpp"

#include <cstdint>

namespace kestrane {

// Qt's image readers and its WebP writer. Inputs are regular files of bounded size and declared dimensions.
class ImageFileConverter final : public IImageFileConverter {
public:
    static constexpr std::uintmax_t kMaxInputBytes = 32 * 1024 * 1024;
    static constexpr int kMaxInputSide = 8192;

    void convert(const std::filesystem::path& input, const std::filesystem::path& output, QSize size) override;
    void convertToIcon(const std::filesystem::path& input, const std::filesystem::path& output) override;
};

}  // namespace kestrane
