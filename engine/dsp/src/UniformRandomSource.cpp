/*
 * Seeds its engine once from std::random_device and keeps both bounds as given.
 */
#include "kestrane/dsp/UniformRandomSource.hpp"

namespace kestrane::dsp {

UniformRandomSource::UniformRandomSource(float minimum, float maximum)
    : minimum_(minimum), maximum_(maximum), engine_(std::random_device{}()) {}

}  // namespace kestrane::dsp
