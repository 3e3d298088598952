#pragma once

#include <cstdint>

namespace kestrane::audioagent {

// What went wrong on a stream's way.
struct StreamXruns {
    std::uint64_t underruns = 0;         // the playback device found nothing to play
    std::uint64_t overruns = 0;          // captured audio piled up (a stalled thread) and its oldest part was cut
    std::uint64_t driftCorrections = 0;  // blocks cut or played twice to keep two device clocks together

    StreamXruns& operator+=(const StreamXruns& other) {
        underruns += other.underruns;
        overruns += other.overruns;
        driftCorrections += other.driftCorrections;
        return *this;
    }
    friend bool operator==(const StreamXruns&, const StreamXruns&) = default;
};

}  // namespace kestrane::audioagent
