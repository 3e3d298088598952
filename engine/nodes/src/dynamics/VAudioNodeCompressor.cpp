/*
 * Compresses audio in place by multiplying each sample with the gain that settings_ derives from
 * that same sample and a running envelope in dB. The process methods choose the envelope of the
 * channel and hand the block to compress.
 */
#include "kestrane/nodes/dynamics/VAudioNodeCompressor.hpp"

#include "support/SampleLimit.hpp"

namespace kestrane::core::nodes {

VAudioNodeCompressor::VAudioNodeCompressor(const NodeConstructorContext& context)
    : FAudioNode(context), settings_(context.sampleRate) {
    registerSettings(DecibelCompressorSettings::table, {&settings_.ratio, &settings_.threshold, &settings_.attack,
                                                        &settings_.release, &settings_.knee, &settings_.makeup});
}

std::string_view VAudioNodeCompressor::getTypeName() const { return "VAudioNodeCompressor"; }

std::string_view VAudioNodeCompressor::getVersion() const { return "1.0.1"; }

int VAudioNodeCompressor::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    settings_.changed(handled);
    return handled;
}

void VAudioNodeCompressor::compress(float* samples, std::size_t frames, float& envelopeDb) const {
    makeInputSafe(samples, frames);
    // The envelope runs in a local copy and is stored after the loop, so the next block continues
    // where this one ended.
    float envelope = envelopeDb;
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = limitSample(samples[i] * settings_.gainFor(samples[i], envelope));
    }
    envelopeDb = envelope;
}

void VAudioNodeCompressor::processMono(float* samples, std::size_t frames) noexcept {
    compress(samples, frames, envelopeDb_[0]);
}

void VAudioNodeCompressor::processStereo(float* left, float* right, std::size_t frames) noexcept {
    if (isMono()) {
        processStereoAsMono(left, right, frames);
        return;
    }
    // Left and right keep separate envelopes, so a loud left channel does not turn down the right
    // one.
    compress(left, frames, envelopeDb_[0]);
    compress(right, frames, envelopeDb_[1]);
}

}  // namespace kestrane::core::nodes
