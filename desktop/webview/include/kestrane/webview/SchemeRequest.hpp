#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace kestrane {

// The folders the two image schemes read from.
struct ImageFolders {
    QString userCache;  // customsoundimage
    QString cache;      // customvoiceimage
};

// A request the handler can answer: the file (a built-in resource or a file on disk) and its media type.
struct ServedFile {
    QString path;
    QByteArray mimeType;
};

// A request the handler refuses: the web engine's failure and the error line that says why.
struct RefusedRequest {
    enum class Reason { NotFound, Invalid };
    Reason reason;
    std::string logLine;
};

using SchemeAnswer = std::variant<ServedFile, RefusedRequest>;

// Picture files beyond this are refused before they are opened.
inline constexpr std::int64_t kMaxImageFileBytes = 8 * 1024 * 1024;

// The media type of a path by the suffix of its file name (exact, case-sensitive): html, js, otf, webp.
std::optional<QByteArray> mimeTypeForFile(const QString& path);

// Decides one request of the three schemes without touching the web engine: the method must be GET; "ks"
// serves the built-in front end, the image schemes a "<host>.webp" picture of their folder. A picture name
// that could leave its folder (a separator, "..") is refused, as is anything but a regular file of at most
// kMaxImageFileBytes.
SchemeAnswer resolveSchemeRequest(const QByteArray& method, const QUrl& url, const ImageFolders& folders);

}  // namespace kestrane
