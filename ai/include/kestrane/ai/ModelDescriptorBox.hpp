#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrane::ai {

// The model descriptor last asked for, written by the thread that applies parameters (the audio thread
// while a graph runs) without allocating, and read by the node's loading thread. A sequence count, odd
// while a write is under way, lets the reader take a consistent copy. The text is stored with release and
// loaded with acquire: a reader that sees any character of a write under way then also sees the odd count
// and tries again (plain stores on x86; a fence in the reader alone would not order the writer's stores).
class ModelDescriptorBox {
public:
    static constexpr std::size_t maxLength = 1024;

    // Writer. False (nothing stored) for a descriptor longer than maxLength.
    bool store(std::string_view descriptor) noexcept {
        if (descriptor.size() > maxLength) {
            return false;
        }
        sequence_.fetch_add(1, std::memory_order_acq_rel);
        for (std::size_t i = 0; i < descriptor.size(); ++i) {
            text_[i].store(descriptor[i], std::memory_order_release);
        }
        length_.store(descriptor.size(), std::memory_order_release);
        sequence_.fetch_add(1, std::memory_order_release);
        return true;
    }

    // Writer's own view: whether descriptor equals what was stored last.
    bool holds(std::string_view descriptor) const noexcept {
        if (length_.load(std::memory_order_relaxed) != descriptor.size()) {
            return false;
        }
        for (std::size_t i = 0; i < descriptor.size(); ++i) {
            if (text_[i].load(std::memory_order_relaxed) != descriptor[i]) {
                return false;
            }
        }
        return true;
    }

    // Reader: a consistent copy and the write count it belongs to.
    std::uint64_t read(std::string& descriptor) const {
        for (;;) {
            const std::uint64_t before = sequence_.load(std::memory_order_acquire);
            if (before % 2 != 0) {
                continue;
            }
            descriptor.resize(length_.load(std::memory_order_acquire));
            for (std::size_t i = 0; i < descriptor.size(); ++i) {
                descriptor[i] = text_[i].load(std::memory_order_acquire);
            }
            if (sequence_.load(std::memory_order_relaxed) == before) {
                return before / 2;
            }
        }
    }

    std::uint64_t writes() const noexcept { return sequence_.load(std::memory_order_acquire) / 2; }

private:
    std::array<std::atomic<char>, maxLength> text_{};
    std::atomic<std::size_t> length_{0};
    std::atomic<std::uint64_t> sequence_{0};
};

}  // namespace kestrane::ai
