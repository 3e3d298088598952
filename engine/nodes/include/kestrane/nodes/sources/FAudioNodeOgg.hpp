#pragma once

#include "kestrane/nodes/sources/FAudioNodeWav.hpp"

namespace kestrane::core::nodes {

// The same node under the type name voices use for Ogg files.
class FAudioNodeOgg final : public FAudioNodeWav {
public:
    using FAudioNodeWav::FAudioNodeWav;

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
};

}  // namespace kestrane::core::nodes
