#pragma once

#include <QString>

#include <array>
#include <string_view>

namespace kestrane {

// The splash window's status lines: two openers, then the playful table in order from a random place,
// wrapping at its end.
class SplashMessages {
public:
    static constexpr std::array<std::string_view, 14> kRotating{
        "Procrastinating",           "Optimizing meme sounds", "Rebooting the robot",
        "Summoning the titan",       "Feeding the chipmunks",  "Scraping out earwax",
        "Practicing our scales",     "Flying in the drone",    "Whistling some fine tunes",
        "Coughing up phlegm",        "Humming mindless songs", "Looking out the window",
        "Petting an invisible cat",  "Cracking our knuckles"};

    // The first rotating line is the entry after `startIndex`.
    explicit SplashMessages(int startIndex);

    // The lines every splash of this process shares, from a start index drawn once.
    static SplashMessages& shared();
    // A random start index: a 32-bit draw scaled to [0, 1), times the table size, truncated.
    static int randomStartIndex();

    QString next();

private:
    int given_ = 0;
    int index_;
};

}  // namespace kestrane
