#pragma once

#include <functional>

namespace kestrane::rest {

// The one thread on which every asynchronous REST attempt runs, one after another. It starts with the
// first job; at program exit jobs still queued are dropped. A job that throws is caught and the worker
// carries on.
void runOnRestWorker(std::function<void()> job);

}  // namespace kestrane::rest
