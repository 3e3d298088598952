#include "kestrane/audioagent/service/ActivityTimer.hpp"

#include <algorithm>

namespace kestrane::audioagent {

ActivityTimer::ActivityTimer(bool on, SteadyNow now) : now_(std::move(now)), on_(on) {
    if (on_)
        runStartNs_ = now_();
}

std::int64_t ActivityTimer::currentRunMs() const { return runStartNs_ ? elapsedMs(*runStartNs_, now_()) : 0; }

void ActivityTimer::setOn(bool on) {
    if (on == on_)
        return;
    if (on) {
        runStartNs_ = now_();
    } else {
        accumulatedMs_ += elapsedMs(*runStartNs_, now_());
        runStartNs_.reset();
    }
    on_ = on;
}

std::int64_t ActivityTimer::totalMsAt(std::int64_t instantNs) const {
    if (!runStartNs_)
        return accumulatedMs_;
    return accumulatedMs_ + std::max<std::int64_t>(0, elapsedMs(*runStartNs_, instantNs));
}

}  // namespace kestrane::audioagent
