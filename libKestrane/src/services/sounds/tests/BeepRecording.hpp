#pragma once

// What a sink played, recorded from its monitor while the test goes on, and the two-tone beeps in it.
#include "kestrane/testing/ChildProcess.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kestrane::soundtest {

// The pitch of a beep's first and second tone, in hertz.
struct Beep {
    double first = 0;
    double second = 0;
};

// Whether `measured` is `expected` within 3 per cent in both tones.
inline bool sounds(const Beep& measured, const Beep& expected) {
    const auto near = [](double value, double wanted) { return std::abs(value - wanted) < 0.03 * wanted; };
    return near(measured.first, expected.first) && near(measured.second, expected.second);
}

inline std::ostream& operator<<(std::ostream& out, const Beep& beep) {
    return out << beep.first << " Hz then " << beep.second << " Hz";
}

// Records `monitor` (a sink's monitor source of the test's sound server) as 48 kHz mono into `file` until
// destroyed; asks for 20 ms of latency, so that a null sink renders as a sound card would.
class SinkRecording {
public:
    static constexpr int kRate = 48000;

    SinkRecording(const std::string& monitor, const std::filesystem::path& file)
        : file_(file),
          recorder_({"parec", "--device=" + monitor, "--format=s16le", "--rate=" + std::to_string(kRate),
                     "--channels=1", "--latency-msec=20", file.string()}) {}

    // The beeps recorded so far that have ended: sound (5 ms blocks louder than a hundredth of full scale)
    // followed by 50 ms of quiet.
    std::vector<Beep> beeps() const {
        const std::vector<float> samples = recorded();
        constexpr std::size_t block = kRate / 200;
        constexpr std::size_t quietBlocksAfter = 10;
        std::vector<Beep> found;
        std::size_t start = 0;
        std::size_t quiet = 0;
        bool inSound = false;
        for (std::size_t at = 0; at + block <= samples.size(); at += block) {
            double energy = 0;
            for (std::size_t index = at; index < at + block; ++index)
                energy += samples[index] * samples[index];
            const bool loud = std::sqrt(energy / block) > 0.01;
            if (loud && !inSound) {
                inSound = true;
                start = at;
            }
            quiet = loud ? 0 : quiet + 1;
            if (inSound && quiet == quietBlocksAfter) {
                inSound = false;
                found.push_back(measure(samples, start, at + block - quietBlocksAfter * block));
            }
        }
        return found;
    }

private:
    std::vector<float> recorded() const {
        std::ifstream in(file_, std::ios::binary);
        std::vector<float> samples;
        std::int16_t sample = 0;
        while (in.read(reinterpret_cast<char*>(&sample), sizeof sample))
            samples.push_back(sample / 32768.0F);
        return samples;
    }

    // Each tone's pitch from the middle of its half of the sound, away from the fades and the step.
    static Beep measure(const std::vector<float>& samples, std::size_t begin, std::size_t end) {
        const double length = static_cast<double>(end - begin);
        const auto at = [&](double fraction) { return begin + static_cast<std::size_t>(length * fraction); };
        return {pitch(samples, at(0.1), at(0.4)), pitch(samples, at(0.6), at(0.9))};
    }

    // The median time between rising zero crossings, each placed between its samples by linear
    // interpolation: a gap in what was recorded does not move it.
    static double pitch(const std::vector<float>& samples, std::size_t begin, std::size_t end) {
        std::vector<double> periods;
        double previous = -1;
        for (std::size_t index = begin + 1; index < end; ++index) {
            if (samples[index - 1] < 0 && samples[index] >= 0) {
                const double where = index - 1 + samples[index - 1] / (samples[index - 1] - samples[index]);
                if (previous >= 0)
                    periods.push_back(where - previous);
                previous = where;
            }
        }
        if (periods.empty())
            return 0;
        std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
        return kRate / periods[periods.size() / 2];
    }

    std::filesystem::path file_;
    testing::ChildProcess recorder_;
};

}  // namespace kestrane::soundtest
