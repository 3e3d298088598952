#pragma once

#include <string_view>

namespace kestrane {

// Whether a name from the front end or content data can stand as one file name inside its folder: not
// empty, no separator ('/' or '\'), no "..", no NUL.
bool isPlainName(std::string_view name);

}  // namespace kestrane
