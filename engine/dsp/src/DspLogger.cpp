/*
 * Answers one shared logger, reusing a registered one first because spdlog throws when a name is
 * registered twice.
 */
#include "kestrane/dsp/DspLogger.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace kestrane::dsp {

spdlog::logger& dspLogger() {
  static const std::shared_ptr<spdlog::logger> logger = [] {
    if (auto existing = spdlog::get(kDspLoggerName)) return existing;
    return spdlog::stdout_color_mt(kDspLoggerName);
  }();
  return *logger;
}

} // namespace kestrane::dsp
