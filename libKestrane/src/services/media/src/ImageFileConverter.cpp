/*
 * Scales a picture to a given pixel size and writes it as WebP. Both conversions run the same way:
 * check the output name, load the input within its limits, compose the picture in memory, save it.
 * Nothing is kept between calls, and the checks report failure through one function that throws.
 */
#include "kestrane/services/media/ImageFileConverter.hpp"

#include "kestrane/services/errors/BaseException.hpp"

#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QString>

#include <fmt/format.h>

#include <system_error>

namespace kestrane {

namespace {

using except::ErrorCode;
using except::ImageFileConversionException;

[[noreturn]] void fail(const std::string& message) {
    throw ImageFileConversionException(ErrorCode::ImageFileConversion, message);
}

QString qtPath(const std::filesystem::path& path) { return QString::fromStdString(path.generic_string()); }

// Runs before the input is read, so a bad name costs no decoding. The comparison is
// case-sensitive: "a.WEBP" is refused, and so is a file named just ".webp", which has no
// extension.
void checkOutputFile(const std::filesystem::path& output) {
    if (output.empty())
        fail("Output file not set.");
    const auto extension = output.extension().string();
    if (extension != ".webp")
        fail(fmt::format("Output file extension has to be '.webp' while it is '{}'", extension));
}

QImage loadInputImage(const std::filesystem::path& input) {
    if (!std::filesystem::exists(input))
        fail(fmt::format("Input file not found: '{}'", input.generic_string()));
    std::error_code error;
    if (!std::filesystem::is_regular_file(input, error))
        fail(fmt::format("Error while reading input file: '{}'", "not a regular file"));
    const auto bytes = std::filesystem::file_size(input, error);
    if (error || bytes > ImageFileConverter::kMaxInputBytes)
        fail(fmt::format("Error while reading input file: '{}'",
                         fmt::format("larger than the limit of {} bytes", ImageFileConverter::kMaxInputBytes)));
    QImageReader reader(qtPath(input));
    // Asks for the size before read() decodes the pixels, so a small file that declares a huge
    // picture is refused before memory is spent on it.
    const QSize declared = reader.size();
    if (declared.width() > ImageFileConverter::kMaxInputSide || declared.height() > ImageFileConverter::kMaxInputSide)
        fail(fmt::format("Error while reading input file: '{}'",
                         fmt::format("{}x{} pixels, beyond the limit of {} on a side", declared.width(),
                                     declared.height(), ImageFileConverter::kMaxInputSide)));
    QImage image = reader.read();
    if (image.isNull())
        fail(fmt::format("Error while reading input file: '{}'", reader.errorString().toStdString()));
    // A painter cannot draw onto palette or one-bit images; every picture is composed in 32 bits with alpha.
    if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono ||
        image.format() == QImage::Format_MonoLSB)
        image = image.convertToFormat(QImage::Format_ARGB32);
    return image;
}

// Written whole or not at all: a failed save leaves no partial file and keeps an earlier one.
void saveWebp(const QImage& image, const std::filesystem::path& output) {
    QSaveFile file(qtPath(output));
    QImageWriter writer(&file, "webp");
    // The order matters: only commit() puts the finished file in place, and it is not reached when
    // opening or encoding fails.
    if (!file.open(QIODevice::WriteOnly) || !writer.write(image) || !file.commit())
        fail(fmt::format("Unable to save the converted image: [{}]", output.generic_string()));
}

}  // namespace

void ImageFileConverter::convert(const std::filesystem::path& input, const std::filesystem::path& output,
                                 QSize size) {
    checkOutputFile(output);
    const QImage source = loadInputImage(input);
    const int width = size.width();
    const int height = size.height();
    QImage scaled;
    int x = 0;
    int y = 0;
    if (source.width() > source.height()) {
        scaled = source.scaledToHeight(height, Qt::SmoothTransformation);
        // Half the overhang, as a negative offset: for a 144x144 target, a 400x200 source is
        // scaled to 288x144 and drawn at x = -72, losing 72 columns on each side.
        x = (width - height * scaled.width() / scaled.height()) / 2;
    } else {
        scaled = source.scaledToWidth(width, Qt::SmoothTransformation);
        y = (height - width * scaled.height() / scaled.width()) / 2;
    }
    QImage canvas(size, source.format());
    // A new QImage holds uninitialised pixels, which would show through wherever the source is
    // translucent.
    canvas.fill(0);
    {
        // The inner block ends the painter before the canvas is read for saving.
        QPainter painter(&canvas);
        painter.drawImage(x, y, scaled);
    }
    saveWebp(canvas, output);
}

void ImageFileConverter::convertToIcon(const std::filesystem::path& input, const std::filesystem::path& output) {
    checkOutputFile(output);
    const QImage source = loadInputImage(input);
    const QSize target = defaultSize();
    const QImage scaled = source.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Copying from outside the image yields zero pixels, and that makes the padding. A 400x200
    // source is scaled to 144x72, so the copy starts at y = -36 and leaves 36 zero rows above and
    // below.
    const QImage icon = scaled.copy((scaled.width() - target.width()) / 2, (scaled.height() - target.height()) / 2,
                                    target.width(), target.height());
    saveWebp(icon, output);
}

}  // namespace kestrane
