#pragma once

#include <QString>

namespace kestrane {

// The platform's open-file dialog: blocks until the user closes it; the chosen file, empty when cancelled.
class IFileDialog {
public:
    virtual ~IFileDialog() = default;
    virtual QString showOpenDialog(const QString& caption, const QString& directory, const QString& filter) = 0;
};

}  // namespace kestrane
