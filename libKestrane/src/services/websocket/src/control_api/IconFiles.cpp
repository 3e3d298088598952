/*
 * Reads cached icon files by name under a size limit and draws the selected variant of an icon.
 * readIcon sorts each lookup into one of three outcomes: refused with a reason, absent, or a file
 * with its path, raw bytes and Base64 text. composeSelectedIcon takes such raw bytes, lays the
 * icon over a shared background and returns the result as a Base64 PNG, or no value when the bytes
 * do not decode.
 */
#include "kestrane/services/websocket/control_api/IconFiles.hpp"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <fmt/format.h>

namespace kestrane::ws::control_api {
namespace {

constexpr int kBackgroundSide = 144;
// An icon is small; a picture that declares more pixels than this is not decoded.
constexpr qint64 kMaxIconPixels = 4096 * 4096;

// The background a selected voice is shown on: a filled rounded square.
const QImage& selectedBackground() {
    // Drawn on the first call and shared by later ones. The corners outside the 24 pixel radius
    // stay transparent.
    static const QImage background = [] {
        QImage image(kBackgroundSide, kBackgroundSide, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2f, 0x80, 0xed));
        painter.drawRoundedRect(QRectF(0, 0, kBackgroundSide, kBackgroundSide), 24, 24);
        return image;
    }();
    return background;
}

}  // namespace

bool isPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

IconLookup readIcon(const std::filesystem::path& cacheDirectory, const std::string& name, std::uintmax_t maxBytes) {
    if (!isPlainFileName(name))
        return IconRefused{fmt::format("icon name [{}] is not a plain file name", name)};
    const auto path = cacheDirectory / std::filesystem::u8path(name);
    std::error_code error;
    // symlink_status does not follow a link, so a link is seen as a link and refused below,
    // whatever it points to.
    const auto status = std::filesystem::symlink_status(path, error);
    if (error || status.type() == std::filesystem::file_type::not_found)
        return IconAbsent{};
    if (status.type() != std::filesystem::file_type::regular)
        return IconRefused{fmt::format("icon [{}] is not a regular file", name)};
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return IconAbsent{};
    if (size > maxBytes)
        return IconRefused{fmt::format("icon [{}] has {} bytes, over the limit of {}", name, size, maxBytes)};
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        return IconAbsent{};
    // One byte more than the limit is asked for, so a file that grew after the size check shows:
    // with a limit of 1000, a read of 1001 bytes is dropped. An empty file counts as absent too.
    QByteArray bytes = file.read(static_cast<qint64>(maxBytes) + 1);
    if (bytes.isEmpty() || static_cast<std::uintmax_t>(bytes.size()) > maxBytes)
        return IconAbsent{};
    auto base64 = bytes.toBase64().toStdString();
    return IconFile{path, std::move(bytes), std::move(base64)};
}

std::optional<std::string> composeSelectedIcon(const QByteArray& iconBytes) {
    QBuffer source;
    source.setData(iconBytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    // The size is asked for before any pixels are decoded. The product is taken in 64 bits, since
    // 100000 x 100000 would overflow an int.
    const QSize declared = reader.size();
    if (!declared.isValid() || qint64{declared.width()} * declared.height() > kMaxIconPixels)
        return std::nullopt;
    const QImage icon = reader.read();
    if (icon.isNull())
        return std::nullopt;
    const QImage& background = selectedBackground();
    QImage composed(background.size(), background.format());
    composed.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is saved. The icon is stretched to the
        // background's square, so 288 x 144 becomes 144 x 144.
        QPainter painter(&composed);
        painter.drawImage(0, 0, background);
        painter.drawImage(0, 0, icon.scaled(background.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    composed.save(&buffer, "PNG");
    return png.toBase64().toStdString();
}

}  // namespace kestrane::ws::control_api
