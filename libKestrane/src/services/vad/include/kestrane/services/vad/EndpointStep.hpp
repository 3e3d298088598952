#pragma once

#include <string_view>

namespace kestrane {

// One step of a default endpoint function: error code 0 passes and gives true. Any other code (a PulseAudio
// error) becomes "Failed to <step> (error code '<code>')", logged at error level and sent to crash reporting
// with `context` as its type; then it is thrown as std::runtime_error, or answered with false when
// `throwOnFailure` is false.
bool checkEndpointStep(std::string_view context, int errorCode, std::string_view step, bool throwOnFailure = true);

}  // namespace kestrane
