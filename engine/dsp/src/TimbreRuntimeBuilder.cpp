/*
 * Builds TimbreRuntime objects on a thread of its own, so that changing settings does not make the
 * audio thread allocate or free them. request leaves the settings in atomics, serve picks them up
 * and publishes the result in finished_, and installFinished swaps it into the engine. The
 * replaced runtime travels back through retired_ for serve to delete.
 */
#include "kestrane/dsp/TimbreRuntimeBuilder.hpp"

#include <chrono>
#include <exception>
#include <memory>

namespace kestrane::dsp {

namespace {

// How often the builder looks for work: the audio thread never signals it, which would need its lock.
constexpr auto pollInterval = std::chrono::milliseconds(5);

// One integer keeps the three settings together, so serve cannot mix two requests. Fine analysis
// with quality 2 packs to 1 | 8 = 9, and 9 >> 2 gives 2 again.
int pack(bool fineAnalysis, bool alternativeVoicing, int quality) {
    return (fineAnalysis ? 1 : 0) | (alternativeVoicing ? 2 : 0) | (quality << 2);
}

}  // namespace

TimbreRuntimeBuilder::TimbreRuntimeBuilder(const TimbreSetup& base) : base_(base), thread_([this] { run(); }) {}

TimbreRuntimeBuilder::~TimbreRuntimeBuilder() {
    {
        // Setting the flag under the mutex keeps the notification from slipping in between the
        // thread's check and its wait.
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopSignal_.notify_one();
    thread_.join();
    delete finished_.exchange(nullptr);
    delete retired_.exchange(nullptr);
}

void TimbreRuntimeBuilder::request(bool fineAnalysis, bool alternativeVoicing, int quality) noexcept {
    // The settings go in before the flag: whoever sees the flag also sees these settings or newer
    // ones. Requests between two polls collapse into the newest.
    wanted_.store(pack(fineAnalysis, alternativeVoicing, quality), std::memory_order_release);
    buildWanted_.store(true, std::memory_order_release);
}

bool TimbreRuntimeBuilder::installFinished(TimbreEngine& engine) noexcept {
    // An old runtime still waiting for deletion would be overwritten and leaked by the store
    // below, so the install waits for a later call.
    if (retired_.load(std::memory_order_acquire) != nullptr)
        return false;
    TimbreRuntime* finished = finished_.exchange(nullptr, std::memory_order_acq_rel);
    if (finished == nullptr)
        return false;
    retired_.store(engine.install(std::unique_ptr<TimbreRuntime>(finished)).release(), std::memory_order_release);
    return true;
}

void TimbreRuntimeBuilder::run() {
    std::unique_lock lock(stopMutex_);
    while (!stopSignal_.wait_for(lock, pollInterval, [this] { return stopping_; })) {
        lock.unlock();
        serve();
        lock.lock();
    }
}

void TimbreRuntimeBuilder::serve() {
    delete retired_.exchange(nullptr, std::memory_order_acq_rel);
    if (!buildWanted_.exchange(false, std::memory_order_acq_rel))
        return;
    const int wanted = wanted_.load(std::memory_order_acquire);
    TimbreSetup setup = base_;
    setup.fineAnalysis = (wanted & 1) != 0;
    setup.alternativeVoicing = (wanted & 2) != 0;
    setup.quality = wanted >> 2;
    try {
        // A finished runtime that was not installed yet is replaced by the newer one and deleted
        // here.
        delete finished_.exchange(new TimbreRuntime(setup), std::memory_order_acq_rel);
    } catch (const std::exception&) {
        // Settings out of range never reach here (the node clamps them); out of memory leaves the running
        // runtime in place.
    }
}

}  // namespace kestrane::dsp
