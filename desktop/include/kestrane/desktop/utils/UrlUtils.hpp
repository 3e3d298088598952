#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::Utils {

// Appends "key=value" pairs in ascending key order, after "?" or, when the URL already has a question mark,
// after "&". Keys and values are appended as given (no percent-encoding); no pairs leave the URL unchanged.
std::string appendQueryParameters(std::string_view url, const std::map<std::string, std::string>& parameters);

// Fills ":{}" placeholders from the start of the path, one value each, in order. Paths of two characters or
// fewer are left alone; spare values are ignored, spare placeholders stay.
std::string fillPathParameters(std::string_view path, const std::vector<std::string>& values);

// One leading slash, no trailing slashes: "api" and "/api///" give "/api"; "/" and "" give "".
std::string normalizeUrlPath(std::string_view path);

}  // namespace kestrane::Utils
