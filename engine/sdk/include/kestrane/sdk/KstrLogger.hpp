#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace spdlog {
class async_logger;
namespace details {
class thread_pool;
}
namespace sinks {
class sink;
}
}  // namespace spdlog

namespace kestrane::sdk {

// The engine's single logger: lines are queued for a worker thread that writes them to the console, so
// no caller (the audio thread included) ever waits for output. Texts are cut at 1023 characters. While
// logging is off nothing is formatted or queued. No failure reaches the caller.
class KstrLogger {
public:
    static constexpr std::size_t maxLineLength = 1023;
    static constexpr int debugLevel = 1;
    static constexpr int warningLevel = 3;
    static constexpr int errorLevel = 4;

    static KstrLogger& instance();

    bool isEnabled() const { return enabled_.load(std::memory_order_relaxed); }
    void setEnabled(bool enabled) { enabled_.store(enabled); }

    void log(int level, std::string_view text) noexcept;
    void logError(std::string_view text) noexcept { log(errorLevel, text); }
    void flush() noexcept;

    // Adds a destination beside the console (tests read lines back through one).
    void addSink(std::shared_ptr<spdlog::sinks::sink> sink);

private:
    KstrLogger();

    std::atomic<bool> enabled_{true};
    // The logger holds its worker pool only weakly, so the pool is kept here, before the logger.
    std::shared_ptr<spdlog::async_logger> logger_;
    // Declared after the logger so that it goes first: its worker is joined, and has let go of the queued
    // lines' hold on the logger, before the logger is released.
    std::shared_ptr<spdlog::details::thread_pool> pool_;
};

}  // namespace kestrane::sdk
