#pragma once

#include <string>
#include <string_view>

namespace kestrane::core {

// The files a voice package carries with it (its protected archive), asked before the disk while a
// voice is built.
class VoicePackageContent {
public:
    virtual ~VoicePackageContent() = default;
    // The entry's text, or empty when the package holds no entry of that name.
    virtual std::string readEntry(std::string_view name) = 0;
};

}  // namespace kestrane::core
