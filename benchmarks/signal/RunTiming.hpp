#pragma once

#include <chrono>

// Wall time of `runs` calls of work(i), i = 0 .. runs-1, in nanoseconds per call.
template <class Work>
double nanosecondsPerRun(int runs, Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        work(i);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / runs;
}
