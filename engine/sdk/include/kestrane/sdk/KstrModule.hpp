#pragma once

#include "kestrane/engine/AudioEngine.hpp"
#include "kestrane/sdk/KstrResult.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace kestrane::sdk {

// The one object behind the kstr functions: the sole owner of the engine. Every call that reaches the
// engine counts itself while it does; deinitialisation takes the engine out first, so later calls are
// refused, and tears it down only after the last call that found it has left.
class KstrModule {
public:
    static KstrModule& instance();

    int init();
    int deinit();

    // Runs work(engine) and answers its code; KSTR_NOT_INITIALIZED without an engine.
    template <class Work>
    int withEngine(Work&& work) {
        const CallScope scope(callsInFlight_);
        core::AudioEngine* engine = engine_.load();
        if (engine == nullptr) {
            return KSTR_NOT_INITIALIZED;
        }
        return work(*engine);
    }

    // Serialises voice loads and parameter access.
    std::mutex& mutex() { return mutex_; }

private:
    class CallScope {
    public:
        explicit CallScope(std::atomic<int>& count) : count_(count) { count_.fetch_add(1); }
        ~CallScope() { count_.fetch_sub(1); }
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        std::atomic<int>& count_;
    };

    KstrModule() = default;

    std::atomic<core::AudioEngine*> engine_{nullptr};
    std::atomic<int> callsInFlight_{0};
    std::mutex lifecycleMutex_;
    std::mutex mutex_;
};

}  // namespace kestrane::sdk
