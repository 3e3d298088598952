#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kestrane::core {

// The engine's log, for errors and for what a user's file lacks without harm. Control threads write to it;
// the audio thread never does. Lines go to the installed sink (the engine interface installs its logger;
// tests install a recorder) and are dropped while no sink is installed, which is how engine logging is
// switched off.
class EngineLog {
public:
    static constexpr int infoLevel = 2;
    static constexpr int warningLevel = 3;
    static constexpr int errorLevel = 4;
    static constexpr std::size_t maxLineLength = 1023;

    using Sink = std::function<void(int level, const std::string& line)>;

    // An empty sink switches logging off. Returns the sink that was installed before.
    static Sink setSink(Sink sink);

    // Writes one line at error level, cut at maxLineLength characters, after any queued lines. Never throws.
    static void error(std::string_view line) noexcept;

    // For the audio thread and any code that may run on it: copies the line (cut at queuedLineLength
    // characters) into a bounded lock-free queue without allocating, locking or waiting; a full queue
    // drops it. Queued lines reach the sink at the next flushQueued or error call.
    static constexpr std::size_t queuedLineLength = 511;
    static void queueError(std::string_view line) noexcept;
    static void queueWarning(std::string_view line) noexcept;
    static void queueInfo(std::string_view line) noexcept;
    // Control threads: writes every queued line to the sink. The engine calls it periodically.
    static void flushQueued() noexcept;

    // The same at warning level.
    static void warning(std::string_view line) noexcept;
    // The same at info level: nothing went wrong.
    static void info(std::string_view line) noexcept;

private:
    static void write(int level, std::string_view line) noexcept;
    static void queue(int level, std::string_view line) noexcept;
};

}  // namespace kestrane::core
