#include "kestrane/services/dialogs/FileDialogService.hpp"

#include <QStandardPaths>

#include <string>

namespace kestrane {

namespace {

// Process-wide, as the user sees it: only the very first dialog starts in the download folder.
bool firstDialog = true;

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

FileDialogService::FileDialogService(std::unique_ptr<IFileDialog> dialog) : dialog_(std::move(dialog)) {}

std::filesystem::path FileDialogService::selectFile(std::string_view title, std::string_view filter) {
    QString directory;
    if (firstDialog) {
        directory = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        firstDialog = false;
    }
    const QString chosen = dialog_->showOpenDialog(fromUtf8(title), directory,
                                                   filter.empty() ? QStringLiteral("All Files (*.*)") : fromUtf8(filter));
    if (chosen.isEmpty())
        return {};
    const QByteArray utf8 = chosen.toUtf8();
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.constData()),
                                               static_cast<std::size_t>(utf8.size())));
}

}  // namespace kestrane
