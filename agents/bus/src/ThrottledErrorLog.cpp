#include "kestrane/bus/ThrottledErrorLog.hpp"

#include "kestrane/bus/MessageFrames.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <typeinfo>
#include <utility>

namespace kestrane::agents::bus {

namespace {
struct Described {
    std::string cause;
    std::string text;
};

Described describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const MessageFormatError& formatError) {
        return {std::string(formatError.cause()), formatError.what()};
    } catch (const std::exception& exception) {
        return {typeid(exception).name(), exception.what()};
    } catch (...) {
        return {"unknown", "unknown"};
    }
}
}  // namespace

ThrottledErrorLog::ThrottledErrorLog(std::string lineFormat) : lineFormat_(std::move(lineFormat)) {}

ThrottledErrorLog::~ThrottledErrorLog() { flush(Clock::time_point::max()); }

void ThrottledErrorLog::log(std::exception_ptr error, Clock::time_point now) {
    if (!error)
        return;
    Described described = describe(std::move(error));
    auto found = periods_.find(described.cause);
    if (found == periods_.end()) {
        found = periods_.emplace(std::move(described.cause), Period{now}).first;
    } else if (now - found->second.start >= kPeriod) {
        writeCount(found->first, found->second);
        found->second = Period{now};
    }
    Period& period = found->second;
    if (period.logged < kLinesPerPeriod) {
        ++period.logged;
        spdlog::error(fmt::runtime(lineFormat_), described.text);
    } else if (period.suppressed++ == 0) {
        ++suppressedCauses_;
    }
}

void ThrottledErrorLog::flush(Clock::time_point now) {
    if (suppressedCauses_ == 0)
        return;
    for (auto& [cause, period] : periods_) {
        if (period.suppressed > 0 && now - period.start >= kPeriod)
            writeCount(cause, period);
    }
}

void ThrottledErrorLog::writeCount(const std::string& cause, Period& period) {
    if (period.suppressed == 0)
        return;
    spdlog::error("{} more errors of kind '{}' within a second were not logged", period.suppressed, cause);
    period.suppressed = 0;
    --suppressedCauses_;
}

}  // namespace kestrane::agents::bus
