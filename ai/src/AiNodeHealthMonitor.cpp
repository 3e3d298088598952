#include "kestrane/ai/AiNodeHealthMonitor.hpp"

#include "kestrane/core/EngineLog.hpp"
#include "kestrane/core/ServiceRegistry.hpp"

#include <chrono>
#include <cstdio>

namespace kestrane::ai {

void RunningMean::add(float value) noexcept {
    if (held_ == capacity) {
        sum_ -= values_[next_];
    } else {
        ++held_;
    }
    values_[next_] = value;
    sum_ += value;
    next_ = (next_ + 1) % capacity;
    mean_ = sum_ / static_cast<float>(held_);
}

std::int64_t AiNodeHealthMonitor::steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

AiNodeHealthMonitor::AiNodeHealthMonitor(int sampleRate, std::uint64_t reportIntervalMs, Clock clock)
    : clock_(clock),
      events_(core::ServiceRegistry::lookup<core::IEventSystemService>()),
      sampleRate_(sampleRate),
      reportIntervalMs_(reportIntervalMs) {
    report_.xruns.reserve(maxXrunEvents);
}

void AiNodeHealthMonitor::start() noexcept {
    previousOutput_ = clock_();
    lastReport_ = previousOutput_;
    started_ = true;
}

void AiNodeHealthMonitor::recordOutput(std::size_t samples, float processingSeconds, float frameSeconds) noexcept {
    const std::int64_t now = clock_();
    const auto elapsedMicros = static_cast<float>((now - previousOutput_) / 1000);
    for (int twice = 0; twice < 2; ++twice) {
        if (windowFull_) {
            samplesSum_ -= static_cast<std::uint32_t>(samplesWindow_[windowHead_]);
            elapsedSum_ -= elapsedWindow_[windowHead_];
        }
        samplesWindow_[windowHead_] = static_cast<std::int32_t>(samples);
        elapsedWindow_[windowHead_] = elapsedMicros;
        samplesSum_ += static_cast<std::uint32_t>(samples);
        elapsedSum_ += elapsedMicros;
        windowHead_ = (windowHead_ + 1) % windowLength;
        windowFull_ = windowFull_ || windowHead_ == 0;
    }
    previousOutput_ = now;
    processingTime_.add(processingSeconds);
    frameDuration_.add(frameSeconds);
    ++report_.blockCount;
}

void AiNodeHealthMonitor::addXrun(std::int32_t kind) noexcept {
    if (report_.xruns.size() < maxXrunEvents) {
        report_.xruns.push_back({kind, clock_() / 1000000});
    }
}

void AiNodeHealthMonitor::recordDropout() noexcept {
    ++report_.blockCount;
    ++report_.dropoutCount;
    addXrun(core::XrunRecord::dropout);
}

void AiNodeHealthMonitor::recordLateBlock() noexcept {
    ++report_.dropoutCount;
    addXrun(core::XrunRecord::dropout);
}

void AiNodeHealthMonitor::recordOverrun() noexcept {
    ++report_.overrunCount;
    addXrun(core::XrunRecord::overrun);
}

void AiNodeHealthMonitor::tick() noexcept {
    if (!started_) {
        return;
    }
    const std::int64_t now = clock_();
    if (static_cast<std::uint64_t>((now - lastReport_) / 1000000) < reportIntervalMs_) {
        return;
    }
    lastReport_ = now;
    const double rate = static_cast<double>(samplesSum_) * 1000000.0 / elapsedSum_;
    if (!(rate >= sampleRate_ * 0.98) && warningsIssued_ < maxWarnings) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "The number of samples processed per second (%f) is below input sample rate (%d)", rate,
                      sampleRate_);
        core::EngineLog::queueWarning(line);
        if (++warningsIssued_ == maxWarnings) {
            core::EngineLog::queueWarning("Max number of AI node health warnings reached");
        }
    }
    if (events_ != nullptr) {
        report_.throughput = rate;
        report_.processingTime = processingTime_.mean();
        report_.bufferDuration = frameDuration_.mean();
        events_->postEvent(core::AiNodeHealthReport, payload_);
    }
    report_.blockCount = 0;
    report_.dropoutCount = 0;
    report_.overrunCount = 0;
    report_.xruns.clear();
}

}  // namespace kestrane::ai
