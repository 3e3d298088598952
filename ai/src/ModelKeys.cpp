#include "kestrane/ai/ModelKeys.hpp"

#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrane::ai {
namespace {

template <std::size_t N>
std::array<std::uint8_t, N> readHexSetting(const char* variable) {
    const char* text = std::getenv(variable);
    const std::string_view hex = text ? text : "";
    if (hex.size() != 2 * N) {
        throw std::runtime_error(std::string("The model key setting ") + variable + " must hold " +
                                 std::to_string(2 * N) + " hexadecimal digits (it holds " + std::to_string(hex.size()) +
                                 ")");
    }
    std::array<std::uint8_t, N> bytes{};
    for (std::size_t i = 0; i < N; ++i) {
        const char* first = hex.data() + 2 * i;
        const auto [end, error] = std::from_chars(first, first + 2, bytes[i], 16);
        if (error != std::errc{} || end != first + 2) {
            throw std::runtime_error(std::string("The model key setting ") + variable + " is not hexadecimal");
        }
    }
    return bytes;
}

}  // namespace

const ModelKeys& modelKeys() {
    static const ModelKeys keys{readHexSetting<32>("KESTRANE_MODEL_KEY"), readHexSetting<16>("KESTRANE_MODEL_IV")};
    return keys;
}

}  // namespace kestrane::ai
