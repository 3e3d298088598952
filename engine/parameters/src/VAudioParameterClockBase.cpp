/*
 * Adds up block time and sends a 1 when it reaches the current period. Derived clocks supply the
 * periods through nextPeriod and applyPeriodSettings, and call applySettingChange when a setting
 * should follow the change mode. Both sides share period_, and pending_ carries a deferred change
 * over to the next beat.
 */
#include "kestrane/parameters/VAudioParameterClockBase.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int modeId = 2;
constexpr int fireNowId = 3;
constexpr int stopId = 4;
constexpr int startId = 5;

enum PeriodChange : std::int32_t { AtNextBeat = 0, Restart = 1, KeepCounting = 2 };

// Fire now, stop and start act on exactly 1.
constexpr Setting clockSettings[] = {
    wholeNumberSetting(attributes::periodMode, modeId, AtNextBeat, KeepCounting, AtNextBeat),
    switchSetting(attributes::fireNow, fireNowId, false),
    switchSetting(attributes::stop, stopId, false),
    switchSetting(attributes::start, startId, false),
};

}  // namespace

VAudioParameterClockBase::VAudioParameterClockBase(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::nameOnly),
      changeMode_(clockSettings[0]),
      fireNow_(clockSettings[1]),
      stop_(clockSettings[2]),
      start_(clockSettings[3]),
      secondsPerFrame_(1.0f / sampleRate_) {
    registerSettings(clockSettings, {&changeMode_, &fireNow_, &stop_, &start_});
}

int VAudioParameterClockBase::setParameter(int id, float value) {
    if (isNodeSwitchId(id)) {
        return id;
    }
    // A clock sends only on its beats, so a setting marks nothing changed.
    if (FAudioNode::setParameter(id, value) == -1) {
        return -1;
    }
    if (value == 1.0f) {
        if (id == fireNowId) {
            // Makes the next tick fire. A stopped clock keeps this until it is started again.
            elapsed_ = period_;
        } else if (id == stopId) {
            // The elapsed time is left alone, so start resumes the count where it stopped.
            stopped_ = true;
        } else if (id == startId) {
            stopped_ = false;
        }
    }
    return id;
}

void VAudioParameterClockBase::applySettingChange() {
    switch (changeMode_.value) {
        case Restart:
            applyPeriodSettings();
            elapsed_ = 0.0f;
            break;
        case KeepCounting:
            applyPeriodSettings();
            if (period_ > elapsed_) {
                period_ -= elapsed_;
            } else {
                // The new period has already passed, so the next running tick fires.
                elapsed_ = period_;
            }
            break;
        // Nothing is applied yet: the running beat keeps its length, and tick applies the change
        // after it.
        default: pending_ = true; break;
    }
}

void VAudioParameterClockBase::tick(std::uint32_t frames) {
    if (stopped_) {
        return;
    }
    elapsed_ += secondsPerFrame_ * static_cast<float>(frames);
    if (elapsed_ < period_) {
        return;
    }
    value_.setValueClamped(1.0f);
    markChanged();
    // Subtracting instead of clearing carries the excess over, so beats don't drift: a beat of 1 s
    // noticed at 1.005 s leaves 0.005 s. This must use the old period, so it comes before a new
    // one is set.
    elapsed_ -= period_;
    if (pending_) {
        // This sets period_ itself. Asking nextPeriod as well would make a random clock draw twice
        // for one beat.
        applyPeriodSettings();
        pending_ = false;
    } else {
        period_ = nextPeriod();
    }
}

}  // namespace kestrane::core::parameters
