#include "kestrane/services/dialogs/FileDialogService.hpp"

#include <QFileDialog>

#include <spdlog/spdlog.h>

namespace kestrane {

QString FileDialogPimpl::showOpenDialog(const QString& caption, const QString& directory, const QString& filter) {
    return QFileDialog::getOpenFileName(nullptr, caption, directory, filter);
}

QString NoDisplayFileDialog::showOpenDialog(const QString& caption, const QString&, const QString&) {
    spdlog::warn("[FileDialog]: Kestrane runs without a display, so the dialog \"{}\" cannot be shown: no file is chosen",
                 caption.toStdString());
    return {};
}

}  // namespace kestrane
