/*
 * Reports a failed step once in the log and once as a crash report, with the same text, then
 * throws or returns false as the caller chose; code 0 returns true and reports nothing.
 */
#include "kestrane/services/vad/EndpointStep.hpp"

#include "kestrane/bus/CrashReporter.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <stdexcept>

namespace kestrane {

bool checkEndpointStep(std::string_view context, int errorCode, std::string_view step, bool throwOnFailure) {
    if (errorCode == 0)
        return true;
    const auto message = fmt::format("Failed to {} (error code '{}')", step, errorCode);
    spdlog::error("{}", message);
    agents::bus::CrashReporter::captureException(context, message);
    if (throwOnFailure)
        throw std::runtime_error(message);
    return false;
}

}  // namespace kestrane
