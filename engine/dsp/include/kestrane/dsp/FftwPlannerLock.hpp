#pragma once

#include <mutex>

namespace kestrane::core {

// FFTW's planner is not thread-safe: every piece of the program that makes or destroys an FFTW plan
// holds this one lock while it does. Executing a made plan needs no lock.
std::mutex& fftwPlannerMutex() noexcept;

}  // namespace kestrane::core
