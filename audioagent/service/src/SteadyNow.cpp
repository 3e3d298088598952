#include "kestrane/audioagent/service/SteadyNow.hpp"

#include <chrono>

namespace kestrane::audioagent {

std::int64_t steadyNowNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace kestrane::audioagent
