/*
 * Compares two sets of sound options field by field, so that a repeated play with equal options
 * can be told from one that needs an instance of its own.
 */
#include "kestrane/soundboard/SoundOptions.hpp"

#include <cmath>
#include <limits>

namespace kestrane::soundboard {

namespace {

bool sameFadeSettings(const SoundFade& a, const SoundFade& b) {
    return a.curveType == b.curveType && a.duration == b.duration;
}

}  // namespace

bool operator==(const SoundOptions& a, const SoundOptions& b) {
    // Volume alone has a tolerance: 0.5 and 0.50000006 differ by about 6e-8, below the float
    // epsilon of about 1.2e-7, and count as equal.
    return a.soundId == b.soundId && a.instanceTag == b.instanceTag && a.fileHandle == b.fileHandle &&
           a.muteOtherSounds == b.muteOtherSounds && a.loop == b.loop && a.loopCount == b.loopCount &&
           std::fabs(a.volume - b.volume) < std::numeric_limits<float>::epsilon() && a.leftGain == b.leftGain &&
           a.rightGain == b.rightGain && a.muteVoice == b.muteVoice && a.sendToVAD == b.sendToVAD &&
           sameFadeSettings(a.fadeIn, b.fadeIn) && sameFadeSettings(a.fadeOut, b.fadeOut) &&
           a.startFraction == b.startFraction && a.endFraction == b.endFraction && a.rate == b.rate &&
           a.tempo == b.tempo;
}

}  // namespace kestrane::soundboard
