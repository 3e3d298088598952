/*
 * Turns a stream of chord numbers into control values on the audio graph, without reading or
 * changing the audio. setParameter writes each accepted chord into a ring buffer. processMono then
 * posts the newest chord as a triad type and a value, and once the ring has wrapped it also posts
 * a key estimate scored from the tallied chords. Without a graph nothing is posted.
 */
#include "kestrane/nodes/analysis/VAudioNodeScaleSelector.hpp"

#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"

#include <string>

namespace kestrane::core::nodes {
namespace {

// Leaves room for three runs of twelve chords, which the code below tells apart at 12 and 24.
constexpr int highestChord = 35;

// Whether the chord of that column (major roots 0-11, then minor roots 0-11) belongs to the major key.
constexpr bool inKey(int key, int column) {
    const int root = column % 12;
    // Adding 12 keeps the remainder from going negative: key 7 with root 0 gives (0 - 7 + 12) % 12
    // = 5, so major chord 0 belongs to key 7.
    const int step = (root - key + 12) % 12;
    if (column < 12) {
        return step == 0 || step == 5 || step == 7;
    }
    return step == 2 || step == 4 || step == 9 || step == 11;
}

}  // namespace

constexpr Setting VAudioNodeScaleSelector::settings[] = {
    wholeNumberSetting(names::scaleChord, chordId, 0, highestChord, 0),
};

VAudioNodeScaleSelector::VAudioNodeScaleSelector() : VAudioNodeScaleSelector(NodeConstructorContext{}) {}

VAudioNodeScaleSelector::VAudioNodeScaleSelector(const NodeConstructorContext& context)
    : FAudioNode(context), chord_(settings[0]), graph_(context.graph) {
    registerSettings(settings, {&chord_});
}

std::string_view VAudioNodeScaleSelector::getTypeName() const { return "VAudioNodeScaleSelector"; }

std::string_view VAudioNodeScaleSelector::getVersion() const { return "1.0.0"; }

int VAudioNodeScaleSelector::setParameter(int id, float value) {
    const int handled = FAudioNode::setParameter(id, value);
    if (handled == chordId) {
        // position_ is the next slot to write and stays below historyLength. A repeated chord
        // takes a new slot each time it is set.
        history_[position_] = chord_.value;
        if (++position_ == historyLength) {
            position_ = 0;
            full_ = true;
        }
    }
    return handled;
}

int VAudioNodeScaleSelector::estimateKey() const {
    int best = 0;
    double bestScore = -1.0;
    for (int key = 0; key < keyCount; ++key) {
        double score = 0.0;
        for (int column = 0; column < triadCount; ++column) {
            score += inKey(key, column) ? static_cast<double>(counts_[column]) : 0.0;
        }
        // The strict comparison gives a tie to the lowest key, and the start value of -1 lets key
        // 0 win even when the tallies are zero.
        if (score > bestScore) {
            bestScore = score;
            best = key;
        }
    }
    return best;
}

void VAudioNodeScaleSelector::countSinceWrap() {
    for (std::size_t i = 0; i < position_; ++i) {
        const int chord = history_[i];
        if (chord < 12) {
            ++counts_[chord];
            ++counts_[12 + chord];
        } else {
            ++counts_[chord - 12];
        }
    }
}

// Dereferences graph_ unchecked, so callers test it for null first.
void VAudioNodeScaleSelector::post(std::string_view name, float value) {
    graph_->queueParameterValue(name, value);
    graph_->applyParameterCommands();
}

void VAudioNodeScaleSelector::processMono(float*, std::size_t) noexcept {
    if (full_) {
        countSinceWrap();
        if (graph_ != nullptr) {
            post(names::scaleReadyOutput, 1.0f);
            post(names::scaleValueOutput, static_cast<float>(estimateKey()));
        }
    }
    if (graph_ == nullptr) {
        return;
    }
    // Position 0 before the first wrap means no chord has arrived, and the lookup below would read
    // a slot never written.
    if (position_ == 0 && !full_) {
        post(names::scaleTriadOutput, 0.0f);
        post(names::scaleValueOutput, 0.0f);
        return;
    }
    // The newest chord lies one slot behind position_, which is the last slot just after a wrap.
    const int latest = history_[position_ == 0 ? historyLength - 1 : position_ - 1];
    if (latest < 12) {
        post(names::scaleTriadOutput, 0.0f);
        post(names::scaleValueOutput, static_cast<float>(latest));
    } else {
        post(names::scaleTriadOutput, 1.0f);
        post(names::scaleValueOutput, static_cast<float>(latest < 24 ? 12 - latest : latest - 9));
    }
}

}  // namespace kestrane::core::nodes
