#pragma once

#include <exception>
#include <functional>
#include <string>

namespace kestrane::cdsa::testing {

// The text of what the call throws, or "" when it returns.
inline std::string thrownText(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

}  // namespace kestrane::cdsa::testing
