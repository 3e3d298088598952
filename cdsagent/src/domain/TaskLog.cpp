/*
 * Brackets a task in the log: the start call writes the task and thread and returns a steady-clock
 * time point, which the caller keeps and hands to the stop call for the elapsed milliseconds.
 * Nothing is stored here, so that time point is the sole link between the two lines.
 */
#include "kestrane/cdsagent/domain/TaskLog.hpp"

#include <spdlog/spdlog.h>

#include <unistd.h>

namespace kestrane::cdsa::domain {

// 64-bit FNV-1a over the four bytes of the thread id, lowest byte first: 0x1234 feeds in 0x34,
// 0x12, 0 and 0. The logged number is therefore a hash and does not match the id that system tools
// show.
std::uint64_t currentThreadNumber() {
    const auto id = static_cast<std::uint32_t>(::gettid());
    std::uint64_t hash = 14695981039346656037ULL;
    for (int shift = 0; shift < 32; shift += 8) {
        hash ^= (id >> shift) & 0xFFU;
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::chrono::steady_clock::time_point logTaskStart(std::string_view tag, const agents::bus::Uuid& taskId) {
    spdlog::info("{} start task_id: {} thread_id: {}", tag, taskId.toString(), currentThreadNumber());
    // Read after the line is written, so the logging itself is not counted.
    return std::chrono::steady_clock::now();
}

std::chrono::steady_clock::time_point logTaskStart(std::string_view tag, const agents::bus::Uuid& taskId,
                                                   std::string_view detail) {
    spdlog::info("{} start task_id: {} thread_id: {}  {}", tag, taskId.toString(), currentThreadNumber(), detail);
    return std::chrono::steady_clock::now();
}

void logTaskStop(std::string_view tag, const agents::bus::Uuid& taskId, std::chrono::steady_clock::time_point start) {
    // duration_cast truncates: 1.9 ms is logged as 1.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    spdlog::info("{} stop task_id: {} time: {} ms", tag, taskId.toString(), elapsed.count());
}

}  // namespace kestrane::cdsa::domain
