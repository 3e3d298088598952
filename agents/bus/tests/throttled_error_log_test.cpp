/*
 * ThrottledErrorLog is fed errors at made-up points in time, and the lines it writes are read back
 * from a ring buffer. In each period it writes the first kLinesPerPeriod errors of a cause and
 * only counts the rest. That count goes out as a single line through flush, with the next error
 * after the period, or when the log is destroyed.
 */
#include "kestrane/bus/MessageFrames.hpp"
#include "kestrane/bus/ThrottledErrorLog.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace kestrane::agents::bus {
namespace throttled_error_log_test {

using Clock = ThrottledErrorLog::Clock;

class ThrottledErrorLogTest : public testing::Test {
protected:
    // The log under test writes to the process-wide default logger, so the fixture swaps that
    // logger and the destructor puts the old one back.
    ThrottledErrorLogTest() : previous_(spdlog::default_logger()) {
        // Message text only, without time or level, so that tests can compare whole lines.
        sink_->set_pattern("%v");
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink_));
    }
    ~ThrottledErrorLogTest() override { spdlog::set_default_logger(previous_); }

    std::vector<std::string> lines() const {
        auto all = sink_->last_formatted();
        // Each captured line ends in a line break, which would spoil such comparisons.
        for (std::string& line : all)
            line.erase(line.find_last_not_of('\n') + 1);
        return all;
    }
    std::size_t count(std::string_view text) const {
        const auto all = lines();
        return static_cast<std::size_t>(std::count_if(
            all.begin(), all.end(), [text](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    // The cause is what errors are grouped by, while the text is what gets logged: "raw data" is
    // logged as "bad raw data".
    static std::exception_ptr formatError(std::string_view cause) {
        return std::make_exception_ptr(MessageFormatError(cause, "bad " + std::string(cause)));
    }

    // Tests add to this fixed point instead of sleeping.
    const Clock::time_point start = Clock::now();
    // The buffer drops its oldest lines when full, so its size must stay above what one test logs.
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_ =
        std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000);
    std::shared_ptr<spdlog::logger> previous_;
};

TEST_F(ThrottledErrorLogTest, FloodOfOneCauseLogsTheFirstLinesThenOneCountPerPeriod) {
    constexpr std::size_t kLimit = ThrottledErrorLog::kLinesPerPeriod;
    ThrottledErrorLog log("reactor: {}");
    // Of 3 * kLimit errors, kLimit are written and 2 * kLimit counted.
    for (std::size_t index = 0; index < 3 * kLimit; ++index)
        log.log(formatError("invalid JSON"), start);
    // Other causes have their own allowance, and so does an exception that carries no cause.
    log.log(formatError("raw data"), start);
    log.log(std::make_exception_ptr(std::runtime_error("callback failed")), start);
    EXPECT_EQ(count("reactor: bad invalid JSON"), kLimit);
    EXPECT_EQ(count("reactor: bad raw data"), 1u);
    EXPECT_EQ(count("reactor: callback failed"), 1u);
    EXPECT_TRUE(log.hasSuppressed());

    log.flush(start + ThrottledErrorLog::kPeriod / 2);
    EXPECT_EQ(count("more errors"), 0u);
    // A period is over at exactly kPeriod, not only after it.
    log.flush(start + ThrottledErrorLog::kPeriod);
    EXPECT_EQ(lines().back(),
              fmt::format("{} more errors of kind 'invalid JSON' within a second were not logged", 2 * kLimit));
    EXPECT_FALSE(log.hasSuppressed());
    log.flush(start + 2 * ThrottledErrorLog::kPeriod);
    EXPECT_EQ(count("more errors"), 1u);

    // A new period logs again.
    log.log(formatError("invalid JSON"), start + ThrottledErrorLog::kPeriod);
    EXPECT_EQ(count("reactor: bad invalid JSON"), kLimit + 1);
}

TEST_F(ThrottledErrorLogTest, TheCountOfAPeriodGoesOutWithTheNextErrorOrAtTheEnd) {
    constexpr std::size_t kLimit = ThrottledErrorLog::kLinesPerPeriod;
    {
        ThrottledErrorLog log("broker: '{}'");
        for (std::size_t index = 0; index < kLimit + 2; ++index)
            log.log(formatError("nesting too deep"), start);
        // Writes the pending count of 2 first and then this error, which is why the error is the
        // last line.
        log.log(formatError("nesting too deep"), start + ThrottledErrorLog::kPeriod);
        EXPECT_EQ(count("2 more errors of kind 'nesting too deep'"), 1u);
        EXPECT_EQ(lines().back(), "broker: 'bad nesting too deep'");
        // The error above already used one line of the new period, so kLimit - 1 of these are
        // written and 1 is counted. The end of the block destroys the log, which reports it.
        for (std::size_t index = 0; index < kLimit; ++index)
            log.log(formatError("nesting too deep"), start + ThrottledErrorLog::kPeriod);
    }
    EXPECT_EQ(lines().back(), "1 more errors of kind 'nesting too deep' within a second were not logged");
}

}  // namespace throttled_error_log_test
}  // namespace kestrane::agents::bus
