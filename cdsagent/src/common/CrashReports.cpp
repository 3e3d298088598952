#include "kestrane/cdsagent/common/CrashReports.hpp"

#include "kestrane/bus/CrashReporter.hpp"

namespace kestrane::cdsa {

using agents::bus::CrashReporter;

void sendExceptionReport(std::string_view type, std::string_view message) {
    CrashReporter::captureException(type, message);
    CrashReporter::addBreadcrumb(fmt::format("Exception Sent: {} {}", type, message));
}

void sendExceptionReport(std::string_view type, std::string_view format, std::string_view argument) {
    sendExceptionReport(type, fmt::format(fmt::runtime(format), argument));
}

void sendExceptionReport(std::string_view type, std::string_view format, std::string_view first,
                         std::string_view second) {
    sendExceptionReport(type, fmt::format(fmt::runtime(format), first, second));
}

void addCrashBreadcrumb(std::string_view text) { CrashReporter::addBreadcrumb(text); }

}  // namespace kestrane::cdsa
