#pragma once

#include "kestrane/dsp/TimbreEngine.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kestrane::dsp {

// Builds timbre runtimes on a thread of its own, so that a change of the timbre node's structural settings
// on the audio thread neither allocates nor waits: the audio thread asks, and a later block installs the
// finished runtime; the runtime it replaces goes back to the builder's thread to be freed. The audio
// thread's calls touch atomics only.
class TimbreRuntimeBuilder {
public:
    // Runtimes are built from `base` with the requested analysis, voicing and quality.
    explicit TimbreRuntimeBuilder(const TimbreSetup& base);
    TimbreRuntimeBuilder(const TimbreRuntimeBuilder&) = delete;
    TimbreRuntimeBuilder& operator=(const TimbreRuntimeBuilder&) = delete;
    // Stops the thread and frees whatever was built or retired and not yet taken.
    ~TimbreRuntimeBuilder();

    // Audio thread. A request not yet built is replaced by a newer one.
    void request(bool fineAnalysis, bool alternativeVoicing, int quality) noexcept;
    // Audio thread. Installs the newest finished runtime in `engine`, once the builder has freed the one
    // replaced before; true when it did.
    bool installFinished(TimbreEngine& engine) noexcept;

private:
    void run();
    void serve();

    TimbreSetup base_;
    std::atomic<int> wanted_{0};  // the requested settings, packed
    std::atomic<bool> buildWanted_{false};
    std::atomic<TimbreRuntime*> finished_{nullptr};
    std::atomic<TimbreRuntime*> retired_{nullptr};
    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kestrane::dsp
