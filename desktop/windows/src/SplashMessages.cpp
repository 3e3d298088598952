/*
 * Hands out the splash window's status lines one at a time, keeping its place between calls, so
 * callers of the shared instance continue one sequence.
 */
#include "kestrane/windows/SplashMessages.hpp"

#include <QRandomGenerator>

namespace kestrane {

namespace {

constexpr std::string_view kFirst = "Warming up";
constexpr std::string_view kSecond = "Firing up the engine";

QString messageText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

SplashMessages::SplashMessages(int startIndex) : index_(startIndex) {}

SplashMessages& SplashMessages::shared() {
    static SplashMessages messages(randomStartIndex());
    return messages;
}

int SplashMessages::randomStartIndex() {
    // The divisor is 2^32, so the quotient stays below 1 and the index below 14; a draw of 2^31
    // gives 7.
    const double unit = static_cast<double>(QRandomGenerator::global()->generate()) / 4294967296.0;
    return static_cast<int>(unit * static_cast<double>(kRotating.size()));
}

QString SplashMessages::next() {
    if (given_ < 2)
        return messageText(given_++ == 0 ? kFirst : kSecond);
    // Advances before reading: a start index of 13 wraps to entry 0.
    index_ = (index_ + 1) % static_cast<int>(kRotating.size());
    return messageText(kRotating[static_cast<std::size_t>(index_)]);
}

}  // namespace kestrane
