/*
 * Swaps spdlog's default logger for one that writes to a ring buffer in memory, so that a test can
 * read or count log lines, and puts the earlier logger back on destruction.
 */
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kestrane::cdsa::testing {

// Collects what the default logger writes (every level, message text only) while it lives.
class LogLines {
public:
    // The buffer holds 4096 lines; beyond that the oldest drop out and are no longer counted.
    LogLines() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096)), previous_(spdlog::default_logger()) {
        auto capture = std::make_shared<spdlog::logger>("capture", sink_);
        capture->set_level(spdlog::level::trace);
        // The formatter still ends each line with a line break, so search within a line, as count
        // does, rather than compare it whole.
        capture->set_pattern("%v");
        spdlog::set_default_logger(capture);
    }
    // Nested captures must end in reverse order, since each restores the logger it found.
    ~LogLines() { spdlog::set_default_logger(previous_); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    std::vector<std::string> lines() const { return sink_->last_formatted(); }
    // How many lines contain the text.
    long count(const std::string& text) const {
        const auto all = lines();
        return std::count_if(all.begin(), all.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace kestrane::cdsa::testing
