/*
 * Runs a detached thread that sleeps on a semaphore and, once woken, calls serve on a copy of the
 * registered list. The mutex guards that list alone, so sources can be added and removed during a
 * load.
 */
#include "SubVoiceLoadThread.hpp"

#include "SubVoiceSource.hpp"

#include <algorithm>

namespace kestrane::core::nodes {

SubVoiceLoadThread& SubVoiceLoadThread::instance() {
    static SubVoiceLoadThread* const thread = new SubVoiceLoadThread();
    return *thread;
}

SubVoiceLoadThread::SubVoiceLoadThread() {
    std::thread([this] { run(); }).detach();
}

void SubVoiceLoadThread::add(std::shared_ptr<SubVoiceSource> source) {
    const std::lock_guard lock(mutex_);
    sources_.push_back(std::move(source));
}

// The thread's copy may still hold the source after this returns and even serve it once more;
// SubVoiceSource::close is what waits for that.
void SubVoiceLoadThread::remove(const SubVoiceSource* source) {
    const std::lock_guard lock(mutex_);
    std::erase_if(sources_,
                  [source](const std::shared_ptr<SubVoiceSource>& candidate) { return candidate.get() == source; });
}

void SubVoiceLoadThread::run() {
    for (;;) {
        wakeUps_.acquire();
        std::vector<std::shared_ptr<SubVoiceSource>> serving;
        {
            // Not held while loading: a sub-voice being built registers loader nodes of its own.
            const std::lock_guard lock(mutex_);
            serving = sources_;
        }
        for (const auto& source : serving) {
            source->serve();
        }
    }
}

}  // namespace kestrane::core::nodes
