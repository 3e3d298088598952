#include "kestrane/ai/SampleRateInfo.hpp"

#include <stdexcept>
#include <string>

namespace kestrane::ai {

SampleRateInfo bridgedSampleRates(int hostRate, int modelRate, const char* owner) {
    if (hostRate < 1000 || hostRate > 768000) {
        throw std::runtime_error(std::string(owner) + " => a sample rate of " + std::to_string(hostRate) +
                                 " Hz is outside 1000 to 768000 Hz");
    }
    if (static_cast<double>(hostRate) > 256.0 * modelRate || 256.0 * hostRate < static_cast<double>(modelRate)) {
        throw std::runtime_error(std::string(owner) + " => the engine's " + std::to_string(hostRate) +
                                 " Hz and the network's " + std::to_string(modelRate) +
                                 " Hz are more than a factor of 256 apart");
    }
    const float hostReciprocal = 1.0f / static_cast<float>(hostRate);
    return {hostRate,
            modelRate,
            modelRate,
            hostRate,
            static_cast<float>(modelRate) * hostReciprocal,
            static_cast<float>(hostRate) / static_cast<float>(modelRate),
            hostReciprocal * static_cast<float>(hostRate)};
}

}  // namespace kestrane::ai
