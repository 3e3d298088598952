#pragma once

#include "kestrane/audioagent/service/SessionMetricsRecords.hpp"
#include "kestrane/audioagent/service/TaggedLog.hpp"

#include <string_view>

namespace kestrane::audioagent {

// Adds a name to one of a metrics builder's sets; every addition is logged, repeated ones included.
inline void trackName(NameSet& names, std::string_view tag, std::string_view line, const std::string& name) {
    logTagged(spdlog::level::trace, tag, "{}{}", line, name);
    names.insert(name);
}

}  // namespace kestrane::audioagent
