/*
 * Reads an attribute value strictly as a number, throwing on any other tag, or leniently as text,
 * giving an empty string when none is held.
 */
#include "kestrane/graph/AttributeEntry.hpp"

#include <stdexcept>

namespace kestrane::core::nodes {

float AttributeValueVariant::getFloat() const {
    if (tag_ != Number) {
        throw std::runtime_error("ERROR! AttributeValueVariant getValue: is not of the expected type (float)");
    }
    return std::get<float>(value_);
}

const std::string& AttributeValueVariant::getText() const {
    // Static, so the returned reference outlives the call.
    static const std::string none;
    const std::string* text = std::get_if<std::string>(&value_);
    return text ? *text : none;
}

}  // namespace kestrane::core::nodes
