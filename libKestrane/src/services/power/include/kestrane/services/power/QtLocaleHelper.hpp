#pragma once

#include "kestrane/services/power/ILocaleHelper.hpp"

namespace kestrane {

// Reads Qt's current values on every call, so a change of the keyboard's language shows on the next one.
class QtLocaleHelper final : public ILocaleHelper {
public:
    std::optional<std::string> keyboardLayout() const override;
    std::string osLanguage() const override;
};

}  // namespace kestrane
