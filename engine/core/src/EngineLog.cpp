#include "kestrane/core/EngineLog.hpp"

#include "kestrane/core/BoundedMpscQueue.hpp"

#include <algorithm>
#include <array>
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

struct QueuedLine {
    std::array<char, EngineLog::queuedLineLength> text{};
    std::size_t length = 0;
    int level = EngineLog::errorLevel;
};

constexpr std::size_t queuedLineCapacity = 64;

// Built at start-up, not at first use: the first user may be the audio thread, which must not allocate.
BoundedMpscQueue<QueuedLine> queuedLines(queuedLineCapacity);

BoundedMpscQueue<QueuedLine>& lineQueue() { return queuedLines; }

// Under the sink lock: the queue has one consumer at a time.
void flushLocked() {
    QueuedLine line;
    while (lineQueue().tryPop(line)) {
        if (installedSink()) {
            installedSink()(line.level, std::string(line.text.data(), line.length));
        }
    }
}

}  // namespace

EngineLog::Sink EngineLog::setSink(Sink sink) {
    std::lock_guard lock(sinkMutex());
    installedSink().swap(sink);
    return sink;
}

void EngineLog::error(std::string_view line) noexcept { write(errorLevel, line); }

void EngineLog::warning(std::string_view line) noexcept { write(warningLevel, line); }

void EngineLog::info(std::string_view line) noexcept { write(infoLevel, line); }

void EngineLog::write(int level, std::string_view line) noexcept {
    try {
        std::lock_guard lock(sinkMutex());
        flushLocked();
        if (installedSink()) {
            installedSink()(level, std::string(line.substr(0, maxLineLength)));
        }
    } catch (...) {
        // A failing sink must not turn a logged error into a new one.
    }
}

void EngineLog::queueError(std::string_view line) noexcept { queue(errorLevel, line); }

void EngineLog::queueWarning(std::string_view line) noexcept { queue(warningLevel, line); }

void EngineLog::queueInfo(std::string_view line) noexcept { queue(infoLevel, line); }

void EngineLog::queue(int level, std::string_view line) noexcept {
    lineQueue().pushWith([level, line](QueuedLine& slot) {
        slot.length = std::min(line.size(), slot.text.size());
        std::copy_n(line.data(), slot.length, slot.text.data());
        slot.level = level;
    });
}

void EngineLog::flushQueued() noexcept {
    try {
        std::lock_guard lock(sinkMutex());
        flushLocked();
    } catch (...) {
        // As in error: logging never fails its caller.
    }
}

}  // namespace kestrane::core
