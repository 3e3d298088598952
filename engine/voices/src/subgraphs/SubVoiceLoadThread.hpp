#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace kestrane::core::nodes {

class SubVoiceSource;

// The one thread that loads the sub-voices named while their voice plays, so that the audio thread never
// reads or builds one. Sources are registered while their loader node lives; each wake-up serves every
// registered source once.
class SubVoiceLoadThread {
public:
    // Started on first use and never ended: loader nodes of engines that outlive static destruction still
    // find it.
    static SubVoiceLoadThread& instance();

    SubVoiceLoadThread(const SubVoiceLoadThread&) = delete;
    SubVoiceLoadThread& operator=(const SubVoiceLoadThread&) = delete;

    // Control threads.
    void add(std::shared_ptr<SubVoiceSource> source);
    void remove(const SubVoiceSource* source);
    // Any thread, the audio thread included: takes no lock and allocates nothing.
    void wake() noexcept { wakeUps_.release(); }

private:
    SubVoiceLoadThread();
    [[noreturn]] void run();

    std::mutex mutex_;
    std::vector<std::shared_ptr<SubVoiceSource>> sources_;
    std::counting_semaphore<> wakeUps_{0};
};

}  // namespace kestrane::core::nodes
