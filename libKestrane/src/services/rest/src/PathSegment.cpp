#include "kestrane/services/rest/PathSegment.hpp"

#include "kestrane/services/rest/QueryString.hpp"

#include <stdexcept>

namespace kestrane::rest {

std::string pathSegment(std::string_view value) {
    if (value.empty() || value == "." || value == ".." || value.find_first_of("/\\?#") != std::string_view::npos) {
        throw std::invalid_argument("Refused as a request path segment: an empty value, \".\", \"..\", or one "
                                    "holding \"/\", \"\\\", \"?\" or \"#\"");
    }
    return encodeQueryComponent(value);
}

}  // namespace kestrane::rest
