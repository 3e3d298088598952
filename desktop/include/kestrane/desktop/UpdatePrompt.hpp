#pragma once

#include "kestrane/services/updates/IUpdatePrompt.hpp"

namespace kestrane {

// The newer build's notice as a modal message box, its texts shown as plain text whatever the update reply
// holds. Without windows the notice goes to the standard error and the answer is Close.
class UpdatePrompt final : public IUpdatePrompt {
public:
    explicit UpdatePrompt(bool headless) : headless_(headless) {}

    Answer offerUpdate(const QString& downloadUrl) override;
    void showError(const QString& message) override;

private:
    bool headless_;
};

}  // namespace kestrane
