#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

namespace kestrane::ai::testing {

struct InlineAndWorkerOutput {
    std::vector<float> fromInline, fromWorker;
};

// Feeds the same input, block by block, to an inline processor and to a started one on its worker, and
// lets the worker catch up after every block: until fewer than `window` samples wait in its input ring,
// for at most 60 s each time (a bound for a loaded machine under ASan). What each delivered, blocks without
// output left out.
template <class Inline, class Worker>
InlineAndWorkerOutput runInlineAndWorker(Inline& inlineProcessor, Worker& worker, const std::vector<float>& input,
                                         std::size_t block, std::size_t window) {
    InlineAndWorkerOutput out;
    for (std::size_t at = 0; at + block <= input.size(); at += block) {
        std::vector<float> a(input.begin() + static_cast<std::ptrdiff_t>(at),
                             input.begin() + static_cast<std::ptrdiff_t>(at + block));
        std::vector<float> b = a;
        if (inlineProcessor.process(a.data(), block) == block) {
            out.fromInline.insert(out.fromInline.end(), a.begin(), a.end());
        }
        if (worker.process(b.data(), block) == block) {
            out.fromWorker.insert(out.fromWorker.end(), b.begin(), b.end());
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (worker.getMutableContext().audioRing().input().size() >= window &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    return out;
}

}  // namespace kestrane::ai::testing
