#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/FAudioNode.hpp"

#include <string_view>

namespace kestrane::core::nodes {

class VAudioNodeXMLLoader;

// A child of a sub-voice loader that holds one value and hands every change of it to the loader setting
// named by its target: a parameter the sub-voice exposes, or the loader's input. A value set before the
// loader adopts the node is only stored. It answers only its own two settings, in place of those every
// node has.
class XMLLoaderAttribute : public FAudioNode {
public:
    static constexpr int targetId = 0;
    static constexpr int valueId = 1;
    static constexpr std::string_view targetAttribute = "target";
    static constexpr std::string_view valueAttribute = "value";

    explicit XMLLoaderAttribute(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    int setParameter(int id, float value) override;
    int setParameterString(int id, std::string_view text) override;

    void setOwner(VAudioNodeXMLLoader* owner) { owner_ = owner; }
    float getValue() const { return value_.value; }

private:
    static const Setting settings[];
    VariableString target_;
    VariableFloat value_;
    VAudioNodeXMLLoader* owner_ = nullptr;
};

}  // namespace kestrane::core::nodes
