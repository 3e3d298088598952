#include "kestrane/engine/AcousticFeedbackMonitor.hpp"

#include <algorithm>
#include <memory>

namespace kestrane::core {

AcousticFeedbackMonitor::AcousticFeedbackMonitor(IEventSystemService& events) : events_(events) {
    detector_.replace(std::make_unique<AcousticFeedbackDetector>(initialSampleRate));
}

void AcousticFeedbackMonitor::process(const float* samples, std::size_t count) {
    if (!enabled_.load(std::memory_order_relaxed)) {
        return;
    }
    count = std::min(count, blockCopy_.size());
    std::copy_n(samples, count, blockCopy_.begin());
    const HandOverSlot<AcousticFeedbackDetector>::Borrowed detector(detector_);
    if (!detector) {
        return;
    }
    detector->process(blockCopy_.data(), count);
    if (detector->isFeedbackDetected()) {
        if (!activeReported_) {
            activeReported_ = true;
            events_.postEvent(FeedbackLoopChanged, FeedbackEvent{true, *detector->getMetrics()});
        }
        inactiveReported_ = false;
    } else if (activeReported_) {
        if (!inactiveReported_) {
            inactiveReported_ = true;
            events_.postEvent(FeedbackLoopChanged, FeedbackEvent{});
        }
        activeReported_ = false;
    }
}

void AcousticFeedbackMonitor::setFrameSize(std::size_t frames) {
    const HandOverSlot<AcousticFeedbackDetector>::Borrowed detector(detector_);
    if (detector) {
        detector->setFrameSize(frames);
    }
}

void AcousticFeedbackMonitor::setSampleRate(float sampleRate) {
    const auto rate = static_cast<std::int32_t>(sampleRate);
    std::lock_guard lock(rebuildMutex_);
    if (detector_.owned()->getSampleRate() == rate) {
        return;
    }
    detector_.replace(std::make_unique<AcousticFeedbackDetector>(rate));
}

std::int32_t AcousticFeedbackMonitor::getSampleRate() const {
    std::lock_guard lock(rebuildMutex_);
    return detector_.owned()->getSampleRate();
}

}  // namespace kestrane::core
