#include "kestrane/services/dialogs/FileDialogService.hpp"

#include <QFileDialog>

namespace kestrane {

QString FileDialogPimpl::showOpenDialog(const QString& caption, const QString& directory, const QString& filter) {
    return QFileDialog::getOpenFileName(nullptr, caption, directory, filter);
}

}  // namespace kestrane
