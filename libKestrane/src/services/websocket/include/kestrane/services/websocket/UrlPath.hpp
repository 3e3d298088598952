#pragma once

#include <string>
#include <string_view>

namespace kestrane::ws {

// A request path as services are looked up by it: a leading "/" added when missing, trailing "/" removed,
// so "/" and "" become "" and "v1/" becomes "/v1".
std::string normalizeUrlPath(std::string_view path);

}  // namespace kestrane::ws
