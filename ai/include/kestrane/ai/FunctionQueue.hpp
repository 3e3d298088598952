#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>

namespace kestrane::ai {

// Bounded queue of commands for one producer thread and one consumer thread. A slot is filled before the
// write index moves and emptied before the read index moves; commands still queued at destruction are
// destroyed without running.
class FunctionQueue {
public:
    explicit FunctionQueue(std::size_t slots) : mask_(slots - 1), slots_(new std::function<void()>[slots]) {
        if (slots == 0 || (slots & mask_) != 0) {
            throw std::invalid_argument("FunctionQueue: the slot count must be a power of two");
        }
    }

    // Producer. False (the command is discarded) when every slot is taken.
    bool push(std::function<void()> command) {
        const std::size_t write = write_.load(std::memory_order_relaxed);
        if (write - read_.load(std::memory_order_acquire) > mask_) {
            return false;
        }
        slots_[write & mask_] = std::move(command);
        write_.store(write + 1, std::memory_order_release);
        return true;
    }

    // Consumer. Runs every queued command in order, each moved out of its slot first.
    void runAll() {
        std::size_t read = read_.load(std::memory_order_relaxed);
        while (read != write_.load(std::memory_order_acquire)) {
            std::function<void()> command = std::move(slots_[read & mask_]);
            slots_[read & mask_] = nullptr;
            read_.store(++read, std::memory_order_release);
            command();
        }
    }

private:
    const std::size_t mask_;
    std::unique_ptr<std::function<void()>[]> slots_;
    std::atomic<std::size_t> write_{0};
    std::atomic<std::size_t> read_{0};
};

}  // namespace kestrane::ai
