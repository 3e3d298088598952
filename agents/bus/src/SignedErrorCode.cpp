#include "kestrane/bus/SignedErrorCode.hpp"

#include <cstdint>
#include <limits>

namespace kestrane::agents::bus {

void readErrorCodeAsSigned(nlohmann::json& payload) {
    if (!payload.is_object())
        return;
    const auto error = payload.find("error");
    if (error == payload.end() || !error->is_object())
        return;
    const auto code = error->find("code");
    if (code == error->end() || !code->is_number_unsigned())
        return;
    const auto value = code->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) &&
        value <= std::numeric_limits<std::uint32_t>::max())
        *code = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

}  // namespace kestrane::agents::bus
