#include "kestrane/bus/Environment.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace kestrane::agents::bus {

Environment checkEnvironment(Environment environment) {
    switch (environment) {
        case Environment::kIntegration:
        case Environment::kStaging:
        case Environment::kProduction: return environment;
    }
    throw std::runtime_error(fmt::format("New unimplemented Environment value (with numeric representation: {})",
                                         static_cast<std::int32_t>(environment)));
}

}  // namespace kestrane::agents::bus
