#include "kestrane/services/metrics/FirstAppOpenFile.hpp"

#include <spdlog/spdlog.h>

#include <fstream>
#include <system_error>

namespace kestrane::metrics {

bool firstAppOpenFileExists(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return false;
    if (error) {
        spdlog::error("Error checking FirstAppOpen file: {}", error.message());
        return false;
    }
    spdlog::info("FirstAppOpen file exists");
    return true;
}

void createFirstAppOpenFile(const std::filesystem::path& path) {
    try {
        std::ofstream file(path, std::ios::out | std::ios::trunc);
        if (!file.is_open()) {
            spdlog::error("Couldn't create FirstAppOpen file in {}", path.string());
            return;
        }
        spdlog::debug("FirstAppOpen file created in {}", path.string());
    } catch (const std::exception& error) {
        spdlog::error("Error creating FirstAppOpen file: {}", error.what());
    }
}

}  // namespace kestrane::metrics
