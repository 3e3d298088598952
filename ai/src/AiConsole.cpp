#include "kestrane/ai/AiConsole.hpp"

#include "kestrane/core/BoundedMpscQueue.hpp"
#include "kestrane/neural/LayerWeights.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace kestrane::ai {
namespace {

struct ConsoleLine {
    std::array<char, AiConsole::lineLength> text{};
    std::size_t length = 0;
};

// Built at start-up: the first line may come from the audio thread.
core::BoundedMpscQueue<ConsoleLine> consoleLines(64);
std::mutex flushMutex;

}  // namespace

void AiConsole::queueLine(std::initializer_list<std::string_view> pieces) noexcept {
    consoleLines.pushWith([pieces](ConsoleLine& line) {
        line.length = 0;
        for (const std::string_view piece : pieces) {
            const std::size_t room = line.text.size() - line.length;
            const std::size_t taken = std::min(room, piece.size());
            std::copy_n(piece.data(), taken, line.text.data() + line.length);
            line.length += taken;
        }
    });
}

void AiConsole::flush() noexcept {
    const std::lock_guard lock(flushMutex);  // one consumer at a time
    ConsoleLine line;
    while (consoleLines.tryPop(line)) {
        std::fwrite(line.text.data(), 1, line.length, stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

void announceLoadReport(const layers::LoadReport& report) {
    report.throwIfRefused();
    for (const std::string& line : report.missing) {
        AiConsole::queueLine({line});
    }
    AiConsole::flush();
}

}  // namespace kestrane::ai
