#pragma once

#include "kestrane/bus/Uuid.hpp"

#include <chrono>
#include <cstdint>
#include <string_view>

namespace kestrane::cdsa::domain {

// "<tag> start task_id: <id> thread_id: <number>"; returns the start time.
std::chrono::steady_clock::time_point logTaskStart(std::string_view tag, const agents::bus::Uuid& taskId);
// The same line followed by two blanks and the detail (the service host of a request, or nothing).
std::chrono::steady_clock::time_point logTaskStart(std::string_view tag, const agents::bus::Uuid& taskId,
                                                   std::string_view detail);
// "<tag> stop task_id: <id> time: <whole milliseconds> ms".
void logTaskStop(std::string_view tag, const agents::bus::Uuid& taskId, std::chrono::steady_clock::time_point start);

// The 64-bit FNV-1a hash of the calling thread's kernel id (its four bytes, lowest first): the thread
// number of the task logs.
std::uint64_t currentThreadNumber();

}  // namespace kestrane::cdsa::domain
