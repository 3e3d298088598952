#include "kestrane/soundboard/ContentStreamKey.hpp"

namespace kestrane::soundboard {

std::string_view defaultContentStreamKey() {
    static constexpr std::string_view key = "kestrane-sound-stream-v1!";
    static_assert(key.size() == 25);
    return key;
}

}  // namespace kestrane::soundboard
