#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <map>
#include <string>

namespace kestrane::agents::bus {

// Error lines for failures that outside input can cause at any rate (malformed messages). Per cause,
// the first kLinesPerPeriod errors of each period are logged, the rest only counted; once the period
// is over the count goes out as one line, written by the next log() or flush(). The cause of a
// MessageFormatError is its cause(), of any other exception its type. Use from one thread only.
class ThrottledErrorLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kLinesPerPeriod = 10;
    static constexpr Clock::duration kPeriod = std::chrono::seconds(1);

    // lineFormat holds one "{}", replaced by the error's text.
    explicit ThrottledErrorLog(std::string lineFormat);
    // Writes the counts still open.
    ~ThrottledErrorLog();

    ThrottledErrorLog(const ThrottledErrorLog&) = delete;
    ThrottledErrorLog& operator=(const ThrottledErrorLog&) = delete;

    void log(std::exception_ptr error, Clock::time_point now = Clock::now());
    // Writes the count of every cause whose period is over; cheap when nothing was suppressed.
    void flush(Clock::time_point now = Clock::now());
    bool hasSuppressed() const { return suppressedCauses_ > 0; }

private:
    struct Period {
        Clock::time_point start;
        std::size_t logged = 0;
        std::size_t suppressed = 0;
    };

    void writeCount(const std::string& cause, Period& period);

    const std::string lineFormat_;
    std::map<std::string, Period, std::less<>> periods_;
    std::size_t suppressedCauses_ = 0;
};

}  // namespace kestrane::agents::bus
