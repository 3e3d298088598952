#pragma once

#include "kestrane/core/PrintFixed.hpp"

#include <optional>
#include <string>
#include <string_view>

// The number rules of the voice format, written the way C's "%lf" scans and "%f" prints, but
// independent of the process locale (the programs set their own).
namespace kestrane::core::voice {

// A text that is exactly one number, optionally after leading white space: "%lf%c" converts one item.
std::optional<double> scanWholeNumber(std::string_view text);

// Whether a "%lf" scan of the text does not come back empty-handed: the text begins with a number
// (after white space), or holds nothing but white space.
bool beginsWithNumberOrIsBlank(std::string_view text);

using core::printFixedSix;

}  // namespace kestrane::core::voice
