#pragma once

#include <atomic>
#include <string_view>

namespace kestrane::ai {

// The AI framework's own console logger: silent unless a threshold is set. Levels: 1 error, 2 warning,
// 3 info, 4 debug, 5 trace; errors and warnings go to standard error, the rest to standard output.
// Not for the audio thread.
class KsAiLogger {
public:
    static KsAiLogger& instance();

    // 0 silences it (the start state); otherwise lines up to that level are written.
    void setThreshold(int threshold) noexcept { threshold_.store(threshold, std::memory_order_relaxed); }
    void log(int level, std::string_view text) const;

private:
    KsAiLogger() = default;
    std::atomic<int> threshold_{0};
};

}  // namespace kestrane::ai
