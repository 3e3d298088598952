#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kestrane::except {

// Runs one handler at a boundary where outside data arrives (a bus message, a Qt event, local-socket
// data) and turns whatever it throws into one crash-report event and one error log line; never throws.
// A desktop exception is reported under "[<context>]: <class name>", anything else under
// "[<context>]: Unhandled exception".
void reportUnhandledException(std::string_view context, const std::function<void()>& handler);

// The crash-report type and value reportUnhandledException gives the exception being handled; call only
// inside a catch block.
struct ReportedFailure {
    std::string type;
    std::string value;
};
ReportedFailure describeCurrentException(std::string_view context);

}  // namespace kestrane::except
