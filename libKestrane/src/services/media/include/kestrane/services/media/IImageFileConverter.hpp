#pragma once

#include <QSize>

#include <filesystem>

namespace kestrane {

// Turns an imported picture into a WebP file of a fixed pixel size. Failures throw
// kestrane::except::ImageFileConversionException.
class IImageFileConverter {
public:
    virtual ~IImageFileConverter() = default;
    // Fills exactly `size`, cropping what overhangs.
    virtual void convert(const std::filesystem::path& input, const std::filesystem::path& output, QSize size) = 0;
    // Fits the whole picture into the default size, padding with zero pixels.
    virtual void convertToIcon(const std::filesystem::path& input, const std::filesystem::path& output) = 0;
    virtual QSize defaultSize() const { return {144, 144}; }
};

}  // namespace kestrane
