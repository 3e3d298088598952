#include "kestrane/parameters/VAudioParameterClockBase.hpp"

#include "kestrane/graph/IdTable.hpp"
#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int modeId = 2;
constexpr int fireNowId = 3;
constexpr int stopId = 4;
constexpr int startId = 5;

enum PeriodChange : std::int32_t { AtNextBeat = 0, Restart = 1, KeepCounting = 2 };

constexpr NamedId clockIds[] = {
    {attributes::name, baseids::name}, {attributes::periodMode, modeId}, {attributes::fireNow, fireNowId},
    {attributes::stop, stopId},        {attributes::start, startId},
};

}  // namespace

VAudioParameterClockBase::VAudioParameterClockBase(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::all),
      changeMode_(std::string(attributes::periodMode), AtNextBeat, AtNextBeat, KeepCounting),
      fireNow_(std::string(attributes::fireNow), false),
      stop_(std::string(attributes::stop), false),
      start_(std::string(attributes::start), false),
      secondsPerFrame_(1.0f / sampleRate_) {
    registerVariables({&changeMode_, &fireNow_, &stop_, &start_});
}

int VAudioParameterClockBase::setParameter(int id, float value) {
    if (isNodeSwitchId(id)) {
        return id;
    }
    switch (id) {
        case modeId: changeMode_.setValueClamped(value); return id;
        case fireNowId:
            fireNow_.value = value != 0.0f;
            if (value == 1.0f) {
                elapsed_ = period_;
            }
            return id;
        case stopId:
            stop_.value = value != 0.0f;
            if (value == 1.0f) {
                stopped_ = true;
            }
            return id;
        case startId:
            start_.value = value != 0.0f;
            if (value == 1.0f) {
                stopped_ = false;
            }
            return id;
        default: return -1;
    }
}

int VAudioParameterClockBase::getParameterId(std::string_view name) const { return findId(clockIds, name); }

int VAudioParameterClockBase::findClockId(std::span<const NamedId> own, std::string_view name) const {
    const int baseId = VAudioParameterClockBase::getParameterId(name);
    return baseId != -1 ? baseId : findId(own, name);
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
                elapsed_ = period_;
            }
            break;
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
    elapsed_ -= period_;
    if (pending_) {
        applyPeriodSettings();
        pending_ = false;
    } else {
        period_ = nextPeriod();
    }
}

}  // namespace kestrane::core::parameters
