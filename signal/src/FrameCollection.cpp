/*
 * Keeps frames in a vector sorted by time, owns them, and finds the frame for a given time.
 * addFrame maintains the order that the bisection in narrowSearch depends on, so frame times must
 * not be changed out of order once inserted. dropOldest removes from the front and can hand the
 * frames to a pool for reuse.
 */
#include "kestrane/signal/FrameCollection.hpp"

#include <algorithm>

namespace kestrane::signal {

namespace {
// Times closer together than this count as equal, which absorbs rounding in computed frame times.
constexpr double timeTolerance = 1e-8;
}

// Narrows the range to at most four frames and leaves the rest to the caller's scan. high becomes
// middle + 1 because the middle frame may itself be the first one later than bound.
template <class Traits>
std::pair<int, int> BasicFrameCollection<Traits>::narrowSearch(double bound) const {
    int low = 0;
    int high = count();
    while (high - low > 4) {
        const int middle = (low + high) / 2;
        if (bound < frames_[middle]->time) {
            high = middle + 1;
        } else {
            low = middle;
        }
    }
    return {low, high};
}

template <class Traits>
int BasicFrameCollection<Traits>::addFrame(std::unique_ptr<Frame> frame) {
    if (!frame)
        return 0;
    // Read before the frame is moved into the vector, after which the pointer is empty.
    const double t = frame->time;
    const int n = count();
    if (n == 0) {
        frames_.reserve(growthStep);
    } else if (n % growthStep == 0 && n == capacity()) {
        frames_.reserve(growthStep * ((n + 1) / growthStep + 1));
    }
    int position = n;
    if (t <= timeTolerance) {
        position = 0;
    } else {
        // Bisection over the sorted times, then a forward scan for the first frame later than t.
        const double bound = t + timeTolerance;
        const int low = narrowSearch(bound).first;
        for (int i = low; i < n; ++i) {
            // Strictly later, so a frame with an equal time goes behind those already there. If
            // none is later, position keeps its value n and the frame is appended.
            if (frames_[i]->time > bound) {
                position = i;
                break;
            }
        }
    }
    frames_.insert(frames_.begin() + position, std::move(frame));
    // Moves forward only; dropOldest does not lower it.
    if (t > latestTime_ + timeTolerance)
        latestTime_ = t;
    return 0;
}

template <class Traits>
void BasicFrameCollection<Traits>::dropOldest(int count, BasicFramePool<Traits>* pool) {
    count = std::clamp(count, 0, this->count());
    if (pool != nullptr) {
        // Moving leaves null pointers that the erase below removes. Without a pool the erase
        // destroys the frames.
        for (int i = 0; i < count; ++i)
            pool->give(std::move(frames_[i]));
    }
    frames_.erase(frames_.begin(), frames_.begin() + count);
}

// Finds the frame before t and how far t lies towards the next one, from 0 to 1. An empty
// collection returns 1 with index 0; either output pointer may be null.
template <class Traits>
int BasicFrameCollection<Traits>::locate(double t, int* index, float* fraction) const {
    const int n = count();
    int found = 0;
    double part = 0.0;
    int result = 0;
    auto timeOf = [&](int i) { return frames_[i]->time; };
    if (n < 1) {
        result = 1;
    } else if (t < timeTolerance) {
        found = 0;
    } else if (t >= timeOf(n - 1) - timeTolerance) {
        found = n - 1;
    } else if (uniformStep && n > 1 && framePeriod > 0.0) {
        // With a period of 0.01, a time of 0.025 gives frame 2 and fraction 0.5. This shortcut
        // assumes that frame i lies at i * framePeriod.
        found = std::min(static_cast<int>((t + timeTolerance) / framePeriod), n - 1);
        part = (t - timeOf(found)) / framePeriod;
    } else {
        const auto [low, high] = narrowSearch(t + timeTolerance);
        found = n - 1;
        for (int i = low; i < high; ++i) {
            // A time equal to that of frame i yields frame i - 1, with a fraction of 1 when the
            // frames are one period apart.
            if (t <= timeOf(i)) {
                found = std::max(i - 1, 0);
                break;
            }
        }
        if (framePeriod > 0.0) {
            part = (t - timeOf(found)) / framePeriod;
        } else if (found + 1 < n && timeOf(found + 1) > timeOf(found)) {
            part = (t - timeOf(found)) / (timeOf(found + 1) - timeOf(found));
        }
    }
    if (index != nullptr)
        *index = found;
    if (fraction != nullptr)
        *fraction = static_cast<float>(std::clamp(part, 0.0, 1.0));
    return result;
}

template class BasicFrameCollection<TransRTTraits>;
template class BasicFrameCollection<F0RTTraits>;

}  // namespace kestrane::signal
