#pragma once

#include <string>
#include <variant>

namespace kestrane::core::nodes {

// The value of one attribute of a node or parameter description: a text or a number.
class AttributeValueVariant {
public:
    enum Tag : int { Text = 0, Number = 1, Unset = 2 };

    AttributeValueVariant() = default;
    explicit AttributeValueVariant(std::string text) : tag_(Text), value_(std::move(text)) {}
    explicit AttributeValueVariant(float number) : tag_(Number), value_(number) {}

    int getTag() const { return tag_; }
    // Throws std::runtime_error when the value is not a number.
    float getFloat() const;
    // The text; empty for a number.
    const std::string& getText() const;

private:
    int tag_ = Unset;
    std::variant<std::string, float> value_;
};

// One parsed attribute of a description: a plain value, or a reference to a graph parameter by name.
struct AttributeEntry {
    enum Kind : int { Value = 0, Reference = 1 };

    int kind = Value;
    std::string name;
    AttributeValueVariant value;
};

}  // namespace kestrane::core::nodes
