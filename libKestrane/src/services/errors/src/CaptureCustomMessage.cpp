#include "kestrane/services/errors/CaptureCustomMessage.hpp"

#include "kestrane/bus/CrashReporter.hpp"

namespace kestrane::except {

void captureCustomMessage(std::string_view text) {
    try {
        agents::bus::CrashReporter::captureMessage("info", "custom", text);
    } catch (...) {
        // Reporting is called from guards: a failure here leaves only what the caller logged.
    }
}

}  // namespace kestrane::except
