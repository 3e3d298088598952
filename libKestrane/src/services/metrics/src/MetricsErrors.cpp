#include "kestrane/services/metrics/MetricsErrors.hpp"

#include "kestrane/bus/CrashReporter.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <array>

namespace kestrane::metrics {

std::string_view describe(MetricsError code) {
    static constexpr std::array<std::string_view, 6> kDescriptions = {
        "Unknown error",
        "Invalid message format: no Object Key found",
        "Invalid message format: no event_name Key found",
        "Invalid message format: no event properties found",
        "Invalid message format: no information about input or output devices found",
        "Invalid message format: missing fields in soundHit",
    };
    const auto index = static_cast<std::size_t>(code);
    return index < kDescriptions.size() ? kDescriptions[index] : kDescriptions[0];
}

void reportMessageError(std::string_view messageType, const nlohmann::json& message, MetricsError code) {
    try {
        const std::string_view description = describe(code);
        spdlog::error("{}", description);
        const std::string value =
            fmt::format("Error {} for message of type {}: {}", static_cast<unsigned>(code), messageType,
                        message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        agents::bus::CrashReporter::captureException(description, value);
    } catch (...) {}
}

}  // namespace kestrane::metrics
