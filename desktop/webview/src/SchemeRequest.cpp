/*
 * Turns a request's method and URL into either a file path with its MIME type or a refusal with a
 * reason and a log line. The method is checked first, then the URL, and then the scheme picks the
 * source: resources built into the program, or one of the two picture folders passed in. A picture
 * name is checked before a path is built from it, and the file on disk after that, so the first
 * failed check decides the answer. Nothing is opened here, so whoever opens the file later must
 * still handle a failure.
 */
#include "kestrane/webview/SchemeRequest.hpp"

#include <QFileInfo>

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <system_error>

namespace kestrane {

namespace {

RefusedRequest refuse(RefusedRequest::Reason reason, std::string line) { return {reason, std::move(line)}; }

std::string text(const QString& value) { return value.toStdString(); }

// An id from a page becomes a file name only when it stays one name inside the folder.
bool isPlainFileName(const QString& name) {
    // The dots are looked for anywhere in the name, so "a..b" is refused as well as "..".
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1String(".."));
}

std::optional<RefusedRequest> refusalOfPictureFile(const QString& path) {
    // The error_code overloads turn a failed file system call into a refusal instead of an
    // exception.
    std::error_code error;
    const std::filesystem::path file(path.toStdString());
    // symlink_status looks at the link itself rather than its target, so a symbolic link fails the
    // regular file check below, even when it points to a picture.
    const auto status = std::filesystem::symlink_status(file, error);
    if (error || !std::filesystem::exists(status))
        return refuse(RefusedRequest::Reason::NotFound, fmt::format("Local file not found: '{}'", text(path)));
    if (!std::filesystem::is_regular_file(status))
        return refuse(RefusedRequest::Reason::NotFound, fmt::format("Not a regular file: '{}'", text(path)));
    // The file can vanish after the status check, so the size call has its own error path.
    const auto size = std::filesystem::file_size(file, error);
    if (error)
        return refuse(RefusedRequest::Reason::NotFound, fmt::format("Local file not found: '{}'", text(path)));
    // A file of exactly the limit still passes.
    if (size > static_cast<std::uintmax_t>(kMaxImageFileBytes))
        return refuse(RefusedRequest::Reason::NotFound,
                      fmt::format("Picture file too large: '{}' ({} bytes, the limit is {})", text(path), size,
                                  kMaxImageFileBytes));
    return std::nullopt;
}

SchemeAnswer pictureIn(const QString& folder, const QUrl& url) {
    const QString name = url.host(QUrl::FullyDecoded);
    if (!isPlainFileName(name))
        return refuse(RefusedRequest::Reason::Invalid,
                      fmt::format("Picture name refused (separators and '..' are not allowed): '{}'", text(name)));
    // replace() edits in place, hence the copy of the folder. With the folder "C:\data" and the
    // host "abc" the path becomes "C:/data/abc.webp".
    const QString path = QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/')) + QLatin1Char('/') + name +
                         QStringLiteral(".webp");
    if (auto refusal = refusalOfPictureFile(path))
        return *refusal;
    // The dereference relies on the path always ending in ".webp", which the type table holds;
    // removing that entry would leave an empty optional here.
    return ServedFile{path, *mimeTypeForFile(path)};
}

SchemeAnswer builtInFile(const QUrl& url) {
    // Resource paths never reach the disk, so the page can name nothing but the built-in front end.
    const QString path = QLatin1Char(':') + url.path(QUrl::FullyDecoded);
    const auto mimeType = mimeTypeForFile(path);
    if (!mimeType)
        return refuse(RefusedRequest::Reason::NotFound, fmt::format("Extension not supported: '{}'", text(path)));
    // The type check looks only at the name, so a missing resource or a directory is caught here.
    if (!QFileInfo(path).isFile())
        return refuse(RefusedRequest::Reason::NotFound, fmt::format("Local file not found: '{}'", text(path)));
    return ServedFile{path, *mimeType};
}

}  // namespace

std::optional<QByteArray> mimeTypeForFile(const QString& path) {
    static const std::map<QString, QByteArray> types = {
        {QStringLiteral("html"), "text/html"},
        {QStringLiteral("js"), "text/javascript"},
        {QStringLiteral("otf"), "font/otf"},
        {QStringLiteral("webp"), "image/webp"},
    };
    // suffix() takes what follows the last dot, so "a.b.webp" gives "webp". The lookup is
    // case-sensitive: "WEBP" finds nothing.
    const auto found = types.find(QFileInfo(path).suffix());
    if (found == types.end())
        return std::nullopt;
    return found->second;
}

SchemeAnswer resolveSchemeRequest(const QByteArray& method, const QUrl& url, const ImageFolders& folders) {
    if (method != "GET")
        return refuse(RefusedRequest::Reason::Invalid,
                      fmt::format("Method not supported: '{}'", method.toStdString()));
    // QUrl already refuses hosts with separators or empty labels ("..") as invalid.
    if (!url.isValid())
        return refuse(RefusedRequest::Reason::Invalid,
                      fmt::format("Invalid URL: {}", url.errorString().toStdString()));
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("ks"))
        return builtInFile(url);
    if (scheme == QLatin1String("customsoundimage"))
        return pictureIn(folders.userCache, url);
    if (scheme == QLatin1String("customvoiceimage"))
        return pictureIn(folders.cache, url);
    return refuse(RefusedRequest::Reason::Invalid, "Could not process request");
}

}  // namespace kestrane
