#include "kestrane/voices/ParameterFactory.hpp"

#include "kestrane/parameters/FAudioParamAny.hpp"
#include "kestrane/parameters/FAudioParamAutoRandom.hpp"
#include "kestrane/parameters/FAudioParamButton.hpp"
#include "kestrane/parameters/FAudioParamIf.hpp"
#include "kestrane/parameters/FAudioParamInArea.hpp"
#include "kestrane/parameters/FAudioParamInRange.hpp"
#include "kestrane/parameters/FAudioParamMath.hpp"
#include "kestrane/parameters/FAudioParamOscilator.hpp"
#include "kestrane/parameters/FAudioParamRandom.hpp"
#include "kestrane/parameters/FAudioParamRange.hpp"
#include "kestrane/parameters/FAudioParamSelector.hpp"
#include "kestrane/parameters/FAudioParamSet.hpp"
#include "kestrane/parameters/FAudioParamTransition.hpp"
#include "kestrane/parameters/VAudioParamMathExpr.hpp"
#include "kestrane/parameters/VAudioParamOscillator.hpp"
#include "kestrane/parameters/VAudioParamSelector.hpp"
#include "kestrane/parameters/VAudioParamSettings.hpp"
#include "kestrane/parameters/VAudioParameterBoolean2Trigger.hpp"
#include "kestrane/parameters/VAudioParameterClock.hpp"
#include "kestrane/parameters/VAudioParameterClockRandomNormal.hpp"
#include "kestrane/parameters/VAudioParameterClockRandomUniform.hpp"
#include "kestrane/parameters/VAudioParameterRandom.hpp"
#include "kestrane/parameters/VAudioParameterRandomSequence.hpp"
#include "kestrane/parameters/VAudioParameterSequence.hpp"
#include "kestrane/parameters/VAudioParameterSetOnTrigger.hpp"
#include "kestrane/parameters/VAudioParameterString.hpp"
#include "kestrane/parameters/VAudioParameterTrigger.hpp"
#include "kestrane/parameters/VAudioParameterTriggerCounter.hpp"
#include "kestrane/parameters/VAudioParameterTriggerDelay.hpp"
#include "kestrane/parameters/VAudioParameterTriggerMix.hpp"

namespace kestrane::core::parameters {
namespace {

template <class Parameter>
std::unique_ptr<FAudioParam> construct(nodes::NodeConstructorContext context) {
    return std::make_unique<Parameter>(context);
}

std::unique_ptr<FAudioParam> constructPlain(nodes::NodeConstructorContext context) {
    return std::make_unique<FAudioParam>(context, BaseSettings::all);
}

}  // namespace

// In the registry's order; a voice that names a type not listed here has that parameter logged and
// skipped.
ParameterFactory::ParameterFactory() {
    registerType("FAudioParameter", &constructPlain);
    registerType("FAudioParameterSet", &construct<FAudioParamSet>);
    registerType("FAudioParameterAny", &construct<FAudioParamAny>);
    registerType("FAudioParameterRange", &construct<FAudioParamRange>);
    registerType("FAudioParameterOscilator", &construct<FAudioParamOscilator>);
    registerType("FAudioParameterTransition", &construct<FAudioParamTransition>);
    registerType("FAudioParameterAutoRandom", &construct<FAudioParamAutoRandom>);
    registerType("FAudioParameterRandom", &construct<FAudioParamRandom>);
    registerType("FAudioParameterSelector", &construct<FAudioParamSelector>);
    registerType("FAudioParameterMath", &construct<FAudioParamMath>);
    registerType("VAudioParameterMathExpr", &construct<VAudioParamMathExpr>);
    registerType("FAudioParameterIf", &construct<FAudioParamIf>);
    registerType("VAudioParameterSelector", &construct<VAudioParamSelector>);
    registerType("VAudioParameterOscillator", &construct<VAudioParamOscillator>);
    registerType("FAudioParameterInRange", &construct<FAudioParamInRange>);
    registerType("FAudioParameterInArea", &construct<FAudioParamInArea>);
    registerType("FAudioParameterButton", &construct<FAudioParamButton>);
    registerType("VAudioParameterSettings", &construct<VAudioParamSettings>);
    registerType("VAudioParameterTrigger", &construct<VAudioParameterTrigger>);
    registerType("VAudioParameterRandomInteger", &construct<VAudioParameterRandomInteger>);
    registerType("VAudioParameterRandomUniform", &construct<VAudioParameterRandomUniform>);
    registerType("VAudioParameterTriggerMix", &construct<VAudioParameterTriggerMix>);
    registerType("VAudioParameterTriggerDelay", &construct<VAudioParameterTriggerDelay>);
    registerType("VAudioParameterBoolean2Trigger", &construct<VAudioParameterBoolean2Trigger>);
    registerType("VAudioParameterRandomNormal", &construct<VAudioParameterRandomNormal>);
    registerType("VAudioParameterSequence", &construct<VAudioParameterSequence>);
    registerType("VAudioParameterRandomSequence", &construct<VAudioParameterRandomSequence>);
    registerType("VAudioParameterClock", &construct<VAudioParameterClock>);
    registerType("VAudioParameterClockRandomUniform", &construct<VAudioParameterClockRandomUniform>);
    registerType("VAudioParameterClockRandomNormal", &construct<VAudioParameterClockRandomNormal>);
    registerType("VAudioParameterTriggerCounter", &construct<VAudioParameterTriggerCounter>);
    registerType("VAudioParameterSetOnTrigger", &construct<VAudioParameterSetOnTrigger>);
    registerType("VAudioParameterString", &construct<VAudioParameterString>);
}

}  // namespace kestrane::core::parameters
