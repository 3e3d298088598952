#include "kestrane/sdk/KstrLogger.hpp"

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <cstdlib>

namespace kestrane::sdk {
namespace {

constexpr std::size_t queueLength = 8192;

spdlog::level::level_enum toSpdlogLevel(int level) {
    switch (level) {
        case 0: return spdlog::level::trace;
        case 1: return spdlog::level::debug;
        case 2: return spdlog::level::info;
        case 3: return spdlog::level::warn;
        case 4: return spdlog::level::err;
        default: return spdlog::level::critical;
    }
}

// The console is the user's terminal: the engine's debug lines reach it only when KESTRANE_LOG_LEVEL asks for
// them, as the programs' own lines do.
spdlog::level::level_enum consoleLevel() {
    const char* asked = std::getenv("KESTRANE_LOG_LEVEL");
    return asked != nullptr && *asked != '\0' ? spdlog::level::from_str(asked) : spdlog::level::info;
}

}  // namespace

KstrLogger& KstrLogger::instance() {
    static KstrLogger logger;
    return logger;
}

KstrLogger::KstrLogger() {
    pool_ = std::make_shared<spdlog::details::thread_pool>(queueLength, 1);
    auto console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    console->set_level(consoleLevel());
    // A full queue drops its oldest line rather than making a caller wait.
    logger_ =
        std::make_shared<spdlog::async_logger>("kstr", console, pool_, spdlog::async_overflow_policy::overrun_oldest);
    logger_->set_level(spdlog::level::trace);
}

void KstrLogger::log(int level, std::string_view text) noexcept {
    if (!isEnabled()) {
        return;
    }
    try {
        logger_->log(toSpdlogLevel(level), spdlog::string_view_t(text.data(), std::min(text.size(), maxLineLength)));
    } catch (...) {
        // Logging never fails its caller.
    }
}

void KstrLogger::flush() noexcept {
    try {
        logger_->flush();
    } catch (...) {}
}

void KstrLogger::addSink(std::shared_ptr<spdlog::sinks::sink> sink) { logger_->sinks().push_back(std::move(sink)); }

}  // namespace kestrane::sdk
