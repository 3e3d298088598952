#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kestrane::rest {

// Every byte but A-Z a-z 0-9 _ - . ~ as "%" and two lower-case hex digits.
std::string encodeQueryComponent(std::string_view text);

// The URL followed by the encoded pairs in key order, "?" first unless the URL already holds one; an empty
// map leaves the URL untouched.
std::string withQuery(std::string url, const std::map<std::string, std::string>& query);

}  // namespace kestrane::rest
