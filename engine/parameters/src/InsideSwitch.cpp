/*
 * Keeps an inside or outside state and decides what a new one leads to: enter tells whether it
 * counts as news, and sends whether the mode lets that direction through. The numbers for both
 * sides are set through set, which can also change the state.
 */
#include "kestrane/parameters/InsideSwitch.hpp"

#include <string>

namespace kestrane::core::parameters {

namespace {

float asNumber(bool inside) { return inside ? 1.0f : 0.0f; }

}  // namespace

InsideSwitch::InsideSwitch(std::span<const Setting, 4> settings)
    : sendMode(settings[0]), sendAlways(settings[1]), inNumber(settings[2]), outNumber(settings[3]) {}

void InsideSwitch::setInNumber(float number) {
    // The stored number must be compared before it is replaced. While inside with a stored 1,
    // writing 0 turns the state to outside; with a stored 5 the state stays.
    if (inNumber.value == asNumber(inside)) {
        inside = number != 0.0f;
    }
    inNumber.setValueClamped(number);
}

void InsideSwitch::setOutNumber(float number) {
    if (asNumber(inside) == outNumber.value) {
        inside = number != 0.0f;
    }
    outNumber.setValueClamped(number);
}

bool InsideSwitch::set(int index, float value) {
    switch (index) {
        case 0: sendMode.setValueClamped(value); return true;
        case 1: sendAlways.value = value > 0.0f; return true;
        case 2: setInNumber(value); return true;
        case 3: setOutNumber(value); return true;
        default: return false;
    }
}

bool InsideSwitch::enter(bool nowInside) {
    // A repeated state is accepted only with sendAlways on.
    if (nowInside == inside && !sendAlways.value) {
        return false;
    }
    inside = nowInside;
    return true;
}

bool InsideSwitch::sends(bool nowInside) const {
    switch (sendMode.value) {
        case OnLeaving: return !nowInside;
        case OnEntering: return nowInside;
        default: return true;
    }
}

}  // namespace kestrane::core::parameters
