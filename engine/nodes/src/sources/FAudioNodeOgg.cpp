#include "kestrane/nodes/sources/FAudioNodeOgg.hpp"

namespace kestrane::core::nodes {

std::string_view FAudioNodeOgg::getTypeName() const { return "FAudioNodeOgg"; }

std::string_view FAudioNodeOgg::getVersion() const { return "2.0.0"; }

}  // namespace kestrane::core::nodes
