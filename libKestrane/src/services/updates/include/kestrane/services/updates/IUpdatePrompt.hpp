#pragma once

#include <QString>

namespace kestrane {

// The dialog that tells the user about a newer build; each call returns once the user has answered.
class IUpdatePrompt {
public:
    enum class Answer { OpenDownloadPage, Close };

    virtual ~IUpdatePrompt() = default;
    virtual Answer offerUpdate(const QString& downloadUrl) = 0;
    virtual void showError(const QString& message) = 0;
};

}  // namespace kestrane
