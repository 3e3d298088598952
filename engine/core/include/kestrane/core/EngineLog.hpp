#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kestrane::core {

// The engine's error log. Control threads write to it; the audio thread never does. Lines go to the
// installed sink (the engine interface installs its logger; tests install a recorder) and are dropped
// while no sink is installed, which is how engine logging is switched off.
class EngineLog {
public:
    static constexpr int warningLevel = 3;
    static constexpr int errorLevel = 4;
    static constexpr std::size_t maxLineLength = 1023;

    using Sink = std::function<void(int level, const std::string& line)>;

    // An empty sink switches logging off. Returns the sink that was installed before.
    static Sink setSink(Sink sink);

    // Writes one line at error level, cut at maxLineLength characters. Never throws.
    static void error(std::string_view line) noexcept;
    // The same at warning level.
    static void warning(std::string_view line) noexcept;

private:
    static void write(int level, std::string_view line) noexcept;
};

}  // namespace kestrane::core
