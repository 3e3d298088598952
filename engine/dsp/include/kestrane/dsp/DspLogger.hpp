#pragma once

#include <spdlog/logger.h>

namespace kestrane::dsp {

// Name under which the building blocks' logger is registered with spdlog.
inline constexpr const char* kDspLoggerName = "kestrane.dsp";

// Console logger of the signal-processing building blocks, created on first use. They log only on
// control paths (bad configuration), never per sample.
spdlog::logger& dspLogger();

} // namespace kestrane::dsp
