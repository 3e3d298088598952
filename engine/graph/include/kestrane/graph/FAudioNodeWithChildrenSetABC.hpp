#pragma once

#include "kestrane/graph/FAudioNodeWithChildrenSetAB.hpp"

namespace kestrane::core::nodes {

// A designated-child container with a third designated child C, added as the third child.
class FAudioNodeWithChildrenSetABC : public FAudioNodeWithChildrenSetAB {
public:
    using FAudioNodeWithChildrenSetAB::FAudioNodeWithChildrenSetAB;

    std::string_view getTypeName() const override;

    virtual void setChildC(FAudioNode* child);

    FAudioNode* getChildC() const noexcept { return designated_[2]; }

protected:
    int designatedCount() const noexcept override;
    void setDesignated(int place, FAudioNode* child) override;
};

}  // namespace kestrane::core::nodes
