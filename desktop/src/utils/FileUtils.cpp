/*
 * Reads a small regular file and returns it as base64, or nullopt when it is missing, empty, too
 * large or unreadable.
 */
#include "kestrane/desktop/utils/FileUtils.hpp"

#include <QByteArray>
#include <QFile>

namespace kestrane::Utils {

namespace {

QString qtPath(const std::filesystem::path& path) { return QString::fromStdString(path.generic_string()); }

}  // namespace

std::optional<std::string> readFileAsBase64(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    const auto size = std::filesystem::file_size(path, error);
    // Checking the size first refuses a large file before any of it is loaded.
    if (error || size == 0 || size > kMaxBase64FileBytes)
        return std::nullopt;
    QFile file(qtPath(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The read has its own limit because the file may grow after the size check.
    const QByteArray content = file.read(static_cast<qint64>(kMaxBase64FileBytes));
    if (content.isEmpty())
        return std::nullopt;
    return content.toBase64().toStdString();
}

}  // namespace kestrane::Utils
