#pragma once

#include "kestrane/services/dialogs/IFileDialog.hpp"
#include "kestrane/services/dialogs/IFileDialogService.hpp"

#include <memory>

namespace kestrane {

// The first dialog of a run opens in the user's download folder; later ones where the platform chooses.
class FileDialogService final : public IFileDialogService {
public:
    explicit FileDialogService(std::unique_ptr<IFileDialog> dialog);
    std::filesystem::path selectFile(std::string_view title, std::string_view filter) override;

private:
    std::unique_ptr<IFileDialog> dialog_;
};

// Qt's own modal open-file dialog, a top-level window not attached to the main window.
class FileDialogPimpl final : public IFileDialog {
public:
    QString showOpenDialog(const QString& caption, const QString& directory, const QString& filter) override;
};

// Without a display nobody could see Qt's dialog, let alone close it: each dialog is logged and counts as
// cancelled at once.
class NoDisplayFileDialog final : public IFileDialog {
public:
    QString showOpenDialog(const QString& caption, const QString& directory, const QString& filter) override;
};

}  // namespace kestrane
