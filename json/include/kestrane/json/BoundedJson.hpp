#pragma once
// Parsing of JSON that comes from outside the program (peers, pages, controllers, services, files), bounded in
// depth. The parser itself does not recurse, but copying, printing, comparing and every walker over the value
// do: a message nested a few thousand levels deep would overflow their stacks.
#include "kestrane/json/Json.hpp"

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace kestrane::json {

// The deepest nesting of arrays and objects accepted from outside; the bus carries no deeper envelope.
inline constexpr std::size_t kMaxNestingDepth = 64;

// A text that nests deeper than kMaxNestingDepth. Not a nlohmann parse error: callers that let a malformed
// text pass as "no value" still refuse this one in words.
class NestingTooDeep : public std::length_error {
public:
    NestingTooDeep();
};

struct ParseOptions {
    // Without exceptions a malformed text gives a discarded value, as nlohmann's own parse does; a text that
    // nests too deep throws NestingTooDeep either way.
    bool allowExceptions = true;
    bool ignoreComments = false;
};

nlohmann::json parseBounded(std::string_view text, ParseOptions options = {});

// The parser callback that throws NestingTooDeep, for inputs other than a text in memory.
nlohmann::json::parser_callback_t nestingGuard();

// A walker's guard: whether a container `depth` levels down (the top value is level 0) is within the bound.
constexpr bool withinNestingDepth(std::size_t depth) { return depth < kMaxNestingDepth; }

}  // namespace kestrane::json
