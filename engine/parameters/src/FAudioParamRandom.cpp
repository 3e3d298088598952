/*
 * Draws and pushes a new random number on each update, so changing one of the dealer's settings
 * draws as well. setParameter() routes ids 2 to 8 to the dealer and the rest to the base.
 */
#include "kestrane/parameters/FAudioParamRandom.hpp"

#include "kestrane/graph/ParameterAttributeNames.hpp"

namespace kestrane::core::parameters {

namespace {

constexpr int firstDealerId = 2;
constexpr int lastDealerId = 8;
constexpr std::array<Setting, 7> triggeredDealerSettings = RandomStepDealer::settingsWithIds({2, 3, 4, 5, 6, 7, 8});

}  // namespace

FAudioParamRandom::FAudioParamRandom(const nodes::NodeConstructorContext& context)
    : FAudioParam(context, BaseSettings::nameAndValue), dealer_(triggeredDealerSettings) {
    registerSettings(triggeredDealerSettings, dealer_.variables(), true);
    output_ = 1.0f;
}

std::string_view FAudioParamRandom::getTypeName() const { return "FAudioParameterRandom"; }

std::string_view FAudioParamRandom::getVersion() const { return "1.0.1"; }

int FAudioParamRandom::setParameter(int id, float value) {
    // Setting the value draws too.
    if (id < firstDealerId || id > lastDealerId) {
        return FAudioParam::setParameter(id, value);
    }
    // Ids map straight onto the dealer's inputs, id 2 to 0 and id 8 to 6, so their order must
    // match the Input enumeration.
    dealer_.set(static_cast<RandomStepDealer::Input>(id - firstDealerId), value);
    markChanged();
    return id;
}

void FAudioParamRandom::update() {
    output_ = dealer_.draw();
    propagate();
}

}  // namespace kestrane::core::parameters
