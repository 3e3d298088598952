#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace kestrane::core {

// A sound's id held in place, cut to `maxLength` characters as the host's status record cuts it. Events
// carry it instead of a string because the audio thread posts play states: a queue slot that last held
// another kind of event, or a shorter id, then takes any id without allocating.
class SoundIdText {
public:
    static constexpr std::size_t maxLength = 254;

    SoundIdText() = default;
    explicit SoundIdText(std::string_view id) : length_(std::min(id.size(), maxLength)) {
        std::memcpy(chars_, id.data(), length_);
    }

    std::string_view view() const { return {chars_, length_}; }

private:
    std::size_t length_ = 0;
    char chars_[maxLength] = {};
};

}  // namespace kestrane::core
