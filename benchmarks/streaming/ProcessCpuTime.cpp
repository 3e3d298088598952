#include "ProcessCpuTime.hpp"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace kestrane::benchmarks {

std::chrono::duration<double> cpuTimeOfRunningThreads(pid_t pid) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    std::filesystem::directory_iterator threads(tasks, error);
    if (error) {
        throw std::runtime_error("no process " + std::to_string(pid));
    }
    std::chrono::nanoseconds total{0};
    for (const auto& thread : threads) {
        // The first field is the time spent on a CPU, in nanoseconds; a thread ending meanwhile reads as nothing.
        std::ifstream schedstat(thread.path() / "schedstat");
        long long onCpu = 0;
        if (schedstat >> onCpu) {
            total += std::chrono::nanoseconds(onCpu);
        }
    }
    return total;
}

}  // namespace kestrane::benchmarks
