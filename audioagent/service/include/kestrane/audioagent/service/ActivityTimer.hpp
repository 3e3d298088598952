#pragma once

#include "kestrane/audioagent/service/SteadyNow.hpp"

#include <cstdint>
#include <optional>

namespace kestrane::audioagent {

// How long something (the voice changer, hear-myself monitoring) has been switched on, over all its runs.
class ActivityTimer {
public:
    explicit ActivityTimer(bool on, SteadyNow now = steadyNowNs);

    bool isOn() const { return on_; }
    // The running stretch so far; 0 while off.
    std::int64_t currentRunMs() const;
    void setOn(bool on);
    // All runs up to the instant; a run that starts after it counts 0.
    std::int64_t totalMsAt(std::int64_t instantNs) const;

private:
    SteadyNow now_;
    bool on_;
    std::optional<std::int64_t> runStartNs_;
    std::int64_t accumulatedMs_ = 0;
};

}  // namespace kestrane::audioagent
