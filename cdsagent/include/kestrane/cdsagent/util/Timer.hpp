#pragma once

namespace kestrane::cdsa::util {

// Something that calls back after a time-out, once or periodically.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void schedule() = 0;
    virtual void cancel() = 0;
    virtual void restart() = 0;
};

}  // namespace kestrane::cdsa::util
