#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrane::testing {

// The default logger's lines at `level` and above while the object lives, each as "<level>|<text>" without
// the line end (the crash reporter logs each event it takes as a warning).
class DefaultLoggerLines {
public:
    explicit DefaultLoggerLines(spdlog::level::level_enum level = spdlog::level::info)
        : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)), previous_(spdlog::default_logger()) {
        sink_->set_pattern("%l|%v");
        auto logger = std::make_shared<spdlog::logger>("captured", sink_);
        logger->set_level(level);
        spdlog::set_default_logger(std::move(logger));
    }
    ~DefaultLoggerLines() { spdlog::set_default_logger(previous_); }
    DefaultLoggerLines(const DefaultLoggerLines&) = delete;
    DefaultLoggerLines& operator=(const DefaultLoggerLines&) = delete;

    std::vector<std::string> lines() const {
        auto lines = sink_->last_formatted();
        for (auto& line : lines) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
        }
        return lines;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace kestrane::testing
