/*
 * Gives each enabled child its own copy of the input and writes the weighted sum of their outputs
 * back to the block. Blocks are cut into slices of at most sliceFrames, the fixed length of the
 * work buffers. Weights come from the volumes list by child position, or from an equal share where
 * the list has no entry. The parameter methods edit that list, and gains_, the smoothed copy
 * weightStep reads, must stay as long as the list.
 */
#include "kestrane/nodes/structure/FAudioNodeMixN.hpp"

#include "kestrane/core/EngineLog.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "support/NodeSettings.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <string>

namespace kestrane::core::nodes {
namespace {

// Volume lists longer than this are kept too, but may allocate when set on the audio thread.
constexpr std::size_t reservedVolumes = 64;

}  // namespace

constexpr Setting FAudioNodeMixN::settings[] = {
    listSetting(names::volumes, volumesId, 0.0f, 1.0f),
    numberSetting(names::smoothingTime, smoothingTimeId, 0.0f, 100.0f, 0.0f, "ms").appliedByNode(),
};

FAudioNodeMixN::FAudioNodeMixN() : FAudioNodeMixN(NodeConstructorContext{}) {}

FAudioNodeMixN::FAudioNodeMixN(const NodeConstructorContext& context)
    : FAudioNodeWithChildrenNode(context), volumes_(settings[0]), smoothingTime_(settings[1]) {
    registerSettings(settings, {&volumes_, &smoothingTime_});
    volumes_.value.reserve(reservedVolumes);
    gains_.reserve(reservedVolumes);
    // The buffers are sized by the same constant that processMono and processStereo give to
    // inSlices, so a slice cannot outgrow them.
    for (auto* buffers : {&input_, &childOutput_, &sum_}) {
        for (std::vector<float>& buffer : *buffers) {
            buffer.assign(sliceFrames, 0.0f);
        }
    }
}

std::string_view FAudioNodeMixN::getTypeName() const { return "FAudioNodeMixN"; }

std::string_view FAudioNodeMixN::getVersion() const { return "1.0.1"; }

void FAudioNodeMixN::processMono(float* samples, std::size_t frames) noexcept {
    inSlices(frames, sliceFrames, [&](std::size_t offset, std::size_t n) { mixSlice(samples + offset, nullptr, n); });
}

void FAudioNodeMixN::processStereo(float* left, float* right, std::size_t frames) noexcept {
    inSlices(frames, sliceFrames,
             [&](std::size_t offset, std::size_t n) { mixSlice(left + offset, right + offset, n); });
}

// The weight of the child at this list position for the next frame.
float FAudioNodeMixN::weightStep(std::size_t position) {
    const std::vector<float>& volumes = volumes_.value;
    // Indexing gains_ here is valid only while it has an entry for each volume.
    if (position < volumes.size()) {
        gains_[position] = followTarget(gains_[position], volumes[position], coefficient_);
        return gains_[position];
    }
    // The equal share is not smoothed. Four children and no volumes give 1/4 each; with two
    // volumes and three children, the third gets 1/2. The division is never by zero, since
    // mixSlice returns early when there are no children.
    return 1.0f / static_cast<float>(volumes.empty() ? children_.size() : volumes.size());
}

// Mono when `right` is null.
void FAudioNodeMixN::mixSlice(float* left, float* right, std::size_t frames) {
    // With no children the input passes through; with children that are all disabled, the zeroed
    // sum makes the output silent.
    if (children_.empty()) {
        return;
    }
    const int channels = right == nullptr ? 1 : 2;
    float* const io[2] = {left, right};
    for (int c = 0; c < channels; ++c) {
        std::copy(io[c], io[c] + frames, input_[c].begin());
        std::fill(sum_[c].begin(), sum_[c].begin() + static_cast<std::ptrdiff_t>(frames), 0.0f);
    }
    for (std::size_t position = 0; position < children_.size(); ++position) {
        FAudioNode& child = *children_[position];
        // A disabled child keeps its position, so the others keep their volumes. It still counts
        // towards the equal share, and its gain stands still meanwhile.
        if (!child.isEnabled()) {
            continue;
        }
        // Children process in place, so the copy is refreshed for each one; otherwise a child
        // would hear the output of the one before it.
        for (int c = 0; c < channels; ++c) {
            std::copy(input_[c].begin(), input_[c].begin() + static_cast<std::ptrdiff_t>(frames),
                      childOutput_[c].begin());
        }
        if (channels == 1) {
            child.processMono(childOutput_[0].data(), frames);
        } else {
            child.processStereo(childOutput_[0].data(), childOutput_[1].data(), frames);
        }
        for (std::size_t i = 0; i < frames; ++i) {
            // Called once per frame and shared by the channels. A call per channel would advance
            // the ramp twice as fast in stereo and weight left and right differently.
            const float weight = weightStep(position);
            for (int c = 0; c < channels; ++c) {
                sum_[c][i] += weight * childOutput_[c][i];
            }
        }
    }
    for (int c = 0; c < channels; ++c) {
        for (std::size_t i = 0; i < frames; ++i) {
            // Clamping waits for the full sum, so large values of opposite sign from different
            // children can still cancel.
            io[c][i] = clampSample(sum_[c][i]);
        }
    }
}

void FAudioNodeMixN::volumesChanged() {
    // Gains jump straight to the volumes, without a ramp. A count that differs from the number of
    // children is logged but still accepted, as weightStep covers the missing entries.
    gains_.assign(volumes_.value.begin(), volumes_.value.end());
    if (volumes_.value.size() != children_.size()) {
        EngineLog::error("FAudioNodeMixN: number of volume values (" + std::to_string(volumes_.value.size()) +
                         ") does not match number of child nodes (" + std::to_string(children_.size()) + ")");
    }
}

int FAudioNodeMixN::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1) {
        return handled;
    }
    switch (id) {
        case volumesId: {
            const bool wasSingle = volumes_.value.size() == 1;
            volumes_.value.assign(1, std::clamp(value, 0.0f, 1.0f));
            // Needed even though volumesChanged also does it, because that call is skipped when
            // the list already held one value.
            gains_.assign(1, volumes_.value[0]);
            if (!wasSingle) {
                volumesChanged();  // logs a mismatch once, not on every value a parameter pushes
            }
            return id;
        }
        case smoothingTimeId:
            coefficient_ = smoothingCoefficient(smoothingTime_.setValueClamped(value), sampleRate_);
            return id;
        default: return -1;
    }
}

int FAudioNodeMixN::setParameterElement(int id, int index, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled != -1 || id != volumesId) {
        return handled;
    }
    // The gain is left alone here, so weightStep ramps to the new volume. An index outside the
    // list changes nothing, yet the id is still returned as handled.
    if (index >= 0 && static_cast<std::size_t>(index) < volumes_.value.size()) {
        volumes_.value[static_cast<std::size_t>(index)] = std::clamp(value, 0.0f, 1.0f);
    }
    return id;
}

int FAudioNodeMixN::setParameterList(int id, std::string_view commaSeparated) {
    if (id != volumesId) {
        return -1;
    }
    std::string text;
    // Whitespace is dropped before parsing, so "0.5, 1" is read as "0.5,1". The cast matters
    // because isspace is undefined for negative char values.
    std::copy_if(commaSeparated.begin(), commaSeparated.end(), std::back_inserter(text),
                 [](char c) { return std::isspace(static_cast<unsigned char>(c)) == 0; });
    std::vector<float> kept = volumes_.value;
    volumes_.setFromText(text, ',');
    kept.insert(kept.end(), volumes_.value.begin(), volumes_.value.end());
    volumes_.value = std::move(kept);
    volumesChanged();
    return id;
}

}  // namespace kestrane::core::nodes
