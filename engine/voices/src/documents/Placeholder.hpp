#pragma once

#include <string>
#include <string_view>

namespace kestrane::core::voice {

// The placeholder that voice documents use for the text their loader substitutes (a file name).
inline constexpr std::string_view placeholder = "%?%";

// The substitution comes from outside the document, so it is escaped for where it lands: it may add text
// to a value, never structure to the document.
enum class PlaceholderSyntax { jsonString, xmlAttribute };

// With the placeholder at the start of `rest`, appends what it becomes and returns how many characters
// of `rest` that used up. A non-empty substitution replaces it, escaped for `syntax`; with an empty one, a
// placeholder followed by "-" disappears together with the dash, and any other placeholder stays as written.
std::size_t appendPlaceholderReplacement(std::string_view rest, std::string_view substitution, PlaceholderSyntax syntax,
                                         std::string& out);

// Every placeholder of a JSON document's text replaced by that rule.
std::string replacePlaceholders(std::string_view text, std::string_view substitution);

}  // namespace kestrane::core::voice
