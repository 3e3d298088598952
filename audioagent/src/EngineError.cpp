/*
 * Builds an Error that keeps the engine's code and appends its meaning to the description.
 */
#include "kestrane/audioagent/EngineError.hpp"

#include "kestrane/sdk/KstrResult.hpp"

namespace kestrane::audioagent {

Error engineError(int engineCode, const std::string& description) {
    return Error(engineCode, description + ": " + sdk::describeResult(engineCode));
}

}  // namespace kestrane::audioagent
