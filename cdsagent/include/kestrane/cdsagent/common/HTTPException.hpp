#pragma once

#include <string_view>

namespace kestrane::cdsa::common {

// A failure answered with HTTP status Status, under the datasource's general failure class Base; the
// status is part of the type only.
template <int Status, typename Base>
class HTTPException : public Base {
public:
    explicit HTTPException(std::string_view message) : Base(message) {}
};

}  // namespace kestrane::cdsa::common
