#pragma once

#include <spdlog/spdlog.h>

#include <string_view>
#include <utility>

namespace kestrane::audioagent {

// The agent's log lines name their component: "[tag] text".
template <class... Args>
void logTagged(spdlog::level::level_enum level, std::string_view tag, fmt::format_string<Args...> format,
               Args&&... args) {
    if (!spdlog::should_log(level))
        return;
    spdlog::log(level, "[{}] {}", tag, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace kestrane::audioagent
