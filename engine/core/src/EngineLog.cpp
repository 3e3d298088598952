#include "kestrane/core/EngineLog.hpp"

#include <mutex>

namespace kestrane::core {
namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

EngineLog::Sink& installedSink() {
    static EngineLog::Sink sink;
    return sink;
}

}  // namespace

EngineLog::Sink EngineLog::setSink(Sink sink) {
    std::lock_guard lock(sinkMutex());
    installedSink().swap(sink);
    return sink;
}

void EngineLog::error(std::string_view line) noexcept { write(errorLevel, line); }

void EngineLog::warning(std::string_view line) noexcept { write(warningLevel, line); }

void EngineLog::write(int level, std::string_view line) noexcept {
    try {
        std::lock_guard lock(sinkMutex());
        if (installedSink()) {
            installedSink()(level, std::string(line.substr(0, maxLineLength)));
        }
    } catch (...) {
        // A failing sink must not turn a logged error into a new one.
    }
}

}  // namespace kestrane::core
