#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace kestrane::ai::layers {
struct LoadReport;
}

namespace kestrane::ai {

// The AI framework's diagnostic lines (output buffer policies and their buffering), at info level of the
// engine's log, so that standard output stays the program's own. Code on the audio thread only queues a
// line (made in a fixed buffer and copied into the log's queue, no allocation, lock or I/O; a full queue
// drops it); whoever runs off the audio thread (a processor's worker after each frame, the thread that
// builds or changes a processor) hands queued lines to the log with flush, as the engine does periodically.
class AiConsole {
public:
    static constexpr std::size_t lineLength = 255;

    // One line made of pieces.
    static void queueLine(std::initializer_list<std::string_view> pieces) noexcept;
    static void flush() noexcept;
};

// What building a network's layers met: a layer that did not fit refuses the voice (LayerWeightsError);
// the missing ones, left at zero, are one warning of the engine's log that names them.
void announceLoadReport(const layers::LoadReport& report);

// A whole number as decimal text, made without allocating.
class DecimalText {
public:
    template <class Integer>
    explicit DecimalText(Integer value) noexcept {
        length_ = static_cast<std::size_t>(std::to_chars(digits_.data(), digits_.data() + digits_.size(), value).ptr -
                                           digits_.data());
    }
    operator std::string_view() const noexcept { return {digits_.data(), length_}; }

private:
    std::array<char, 24> digits_{};
    std::size_t length_ = 0;
};

}  // namespace kestrane::ai
