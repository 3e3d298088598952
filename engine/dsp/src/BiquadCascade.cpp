/*
 * Replaces stored cascade sections singly or all together; an index must lie within the cascade.
 */
#include "kestrane/dsp/BiquadCascade.hpp"

namespace kestrane::dsp {

void BiquadCascade::clear() { sections_.fill(SectionCoefficients{}); }

void BiquadCascade::setSection(std::size_t index, const SectionCoefficients& section) { sections_[index] = section; }

}  // namespace kestrane::dsp
