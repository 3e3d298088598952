/*
 * Replaces the engine log's sink with one that stores each line, and puts the former sink back on
 * destruction. Lines arrive and are read under one mutex, so logging may happen on other threads.
 * Captures that overlap must end in reverse order, since each restores the sink it found.
 */
#pragma once

#include "kestrane/core/EngineLog.hpp"

#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

// Collects the engine's error lines while it lives.
class EngineLogCapture {
public:
    EngineLogCapture() {
        // The sink holds a pointer to this object, which is why copying is deleted.
        previous_ = kestrane::core::EngineLog::setSink([this](int, const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~EngineLogCapture() { kestrane::core::EngineLog::setSink(std::move(previous_)); }
    EngineLogCapture(const EngineLogCapture&) = delete;
    EngineLogCapture& operator=(const EngineLogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        // Returns a copy, so the searches below scan a snapshot without holding the lock.
        return lines_;
    }

    bool contains(const std::string& line) const {
        for (const std::string& logged : lines()) {
            if (logged == line) {
                return true;
            }
        }
        return false;
    }

    bool anyContains(const std::string& part) const {
        for (const std::string& logged : lines()) {
            if (logged.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // How many lines begin with `start` and contain every one of `parts`.
    std::size_t countLines(const std::string& start, std::initializer_list<std::string> parts = {}) const {
        std::size_t count = 0;
        for (const std::string& logged : lines()) {
            // rfind with position 0 can match only at the beginning, making this a prefix test; an
            // empty start matches every line.
            bool matches = logged.rfind(start, 0) == 0;
            for (const std::string& part : parts) {
                matches = matches && logged.find(part) != std::string::npos;
            }
            count += matches ? 1 : 0;
        }
        return count;
    }

private:
    kestrane::core::EngineLog::Sink previous_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};
