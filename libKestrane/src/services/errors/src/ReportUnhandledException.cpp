#include "kestrane/services/errors/ReportUnhandledException.hpp"

#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/services/errors/BaseException.hpp"

#include <cxxabi.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace kestrane::except {

namespace {

// The readable name of the type being thrown now.
std::string currentExceptionTypeName() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr)
        return "unknown";
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? demangled.get() : type->name();
}

}  // namespace

ReportedFailure describeCurrentException(std::string_view context) {
    const std::string unhandled = fmt::format("[{}]: Unhandled exception", context);
    try {
        throw;
    } catch (const BaseException& error) {
        return {fmt::format("[{}]: {}", context, error.exceptionName()), error.what()};
    } catch (const std::exception& error) {
        return {unhandled, error.what()};
    } catch (...) {
        return {unhandled, fmt::format("Unknown exception of type '{}'", currentExceptionTypeName())};
    }
}

void reportUnhandledException(std::string_view context, const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        // Reporting must not throw out of the boundary it guards: a failure while describing or logging
        // leaves only what was already written.
        try {
            const auto failure = describeCurrentException(context);
            agents::bus::CrashReporter::captureException(failure.type, failure.value);
            spdlog::error("{} - {}", failure.type, failure.value);
        } catch (...) {}
    }
}

}  // namespace kestrane::except
