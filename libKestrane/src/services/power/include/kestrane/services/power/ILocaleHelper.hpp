#pragma once

#include <optional>
#include <string>

namespace kestrane {

// The user's language settings as locale names, language and territory joined by an underscore (en_US).
class ILocaleHelper {
public:
    virtual ~ILocaleHelper() = default;
    // The locale of the application's input method (the keyboard's language); none without an input method.
    virtual std::optional<std::string> keyboardLayout() const = 0;
    virtual std::string osLanguage() const = 0;
};

}  // namespace kestrane
