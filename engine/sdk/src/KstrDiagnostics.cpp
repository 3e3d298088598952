/*
 * Gives the host the feedback detector's switch and callback, and the counts and time stamps of
 * overruns and dropouts. Calls reach the engine through callEngine or readInto, which turn a
 * missing engine or an exception into a result code. The host's callback is kept in one atomic
 * shared by the whole process, where the forwarder registered with the engine finds it.
 */
#include "KstrCalls.hpp"
#include "kestrane/sdk/Kstr.hpp"

#include <atomic>

using kestrane::core::AudioEngine;
using kestrane::core::XrunRecord;
using namespace kestrane::sdk;

namespace {

// The engine speaks C++ records; the host's callback takes the C one, so the engine calls this forwarder.
std::atomic<KstrFeedbackCallback> hostFeedbackCallback{nullptr};

// The metrics are filled by position, so this list must keep the field order of
// KstrFeedbackMetrics: swapping two neighbouring floats would still compile and hand the host
// wrong values.
void forwardFeedback(kestrane::core::FeedbackEvent event) {
    const kestrane::core::AcousticFeedbackMetrics& measured = event.metrics;
    const KstrFeedbackEvent forwarded{
        event.isAcousticFeedbackActive,
        KstrFeedbackMetrics{measured.feedbackFrequency, measured.feedbackCacheMeanValue, measured.feedbackCacheStdValue,
                            measured.rmsLevel, measured.fftSize, measured.sampleRate, measured.currentFrameSize,
                            measured.hasPAPR, measured.feedbackFreqPAPR, measured.hasPHPR, measured.feedbackFreqPHPR,
                            measured.maxPAPR, measured.maxPHPR, measured.feedbackThreshold}};
    // Loaded once into a local, so a null stored by another thread after the check can't be what
    // gets called.
    if (const KstrFeedbackCallback callback = hostFeedbackCallback.load(); callback != nullptr) {
        callback(forwarded);
    }
}

}  // namespace

extern "C" {

int kstrEnableFeedbackLoopDetector(bool enabled) {
    return callEngine(KSTR_INTERNAL_ERROR, [&](AudioEngine& engine) {
        engine.feedbackMonitor().setEnabled(enabled);
        return KSTR_OK;
    });
}

int kstrIsFeedbackLoopDetectorEnabled(bool* enabled) {
    return readInto(enabled, [](AudioEngine& engine) { return engine.feedbackMonitor().isEnabled(); });
}

int kstrSetFeedbackLoopDetectorCallback(KstrFeedbackCallback callback) {
    return callEngine(KSTR_INTERNAL_ERROR, [&](AudioEngine& engine) {
        // Stored before the forwarder is registered, so the first event it forwards already finds
        // the callback. Without an engine this code doesn't run and the previous callback stays.
        hostFeedbackCallback.store(callback);
        engine.events().setFeedbackCallback(callback != nullptr ? &forwardFeedback : nullptr);
        return KSTR_OK;
    });
}

int kstrGetAiNodeOverruns(std::int64_t* count) {
    return readInto(count, [](AudioEngine& engine) { return engine.loadMonitor().getOverrunCount(); });
}

int kstrGetAiNodeDropouts(std::int64_t* count) {
    return readInto(count, [](AudioEngine& engine) { return engine.loadMonitor().getDropoutCount(); });
}

int kstrGetAiNodeXrunTimestamps(std::uint64_t* overruns, int overrunCapacity, std::uint64_t* dropouts,
                                int dropoutCapacity) {
    // A null array is accepted with capacity 0, so a host can ask for one kind alone.
    if ((overrunCapacity > 0 && overruns == nullptr) || (dropoutCapacity > 0 && dropouts == nullptr)) {
        return KSTR_NULL_POINTER;
    }
    if (overrunCapacity < 0 || dropoutCapacity < 0) {
        return KSTR_INVALID_ARGUMENT;
    }
    return callEngine(KSTR_INTERNAL_ERROR, [&](AudioEngine& engine) {
        int overrunCount = 0;
        int dropoutCount = 0;
        // A full array doesn't end the walk, since the other kind may still have room. With an
        // overrun capacity of 2 and three overruns, the first two are stored and the third is
        // skipped; unused slots keep their old contents.
        for (const XrunRecord& record : engine.loadMonitor().getXrunRecords()) {
            const auto stamp = static_cast<std::uint64_t>(record.timestamp);
            if (record.kind == XrunRecord::overrun && overrunCount < overrunCapacity) {
                overruns[overrunCount++] = stamp;
            } else if (record.kind == XrunRecord::dropout && dropoutCount < dropoutCapacity) {
                dropouts[dropoutCount++] = stamp;
            }
        }
        return KSTR_OK;
    });
}

}  // extern "C"
