/*
 * Two guards against deeply nested voice descriptions, one counting brackets in raw JSON text
 * before it is parsed, the other walking a parsed tree. Both use the same limit and end in the
 * same exception.
 */
#include "kestrane/voices/DescriptionLimits.hpp"

#include "kestrane/core/Exceptions.hpp"

#include <string>
#include <utility>
#include <vector>

namespace kestrane::core {
namespace {

[[noreturn]] void refuseNesting() {
    throw exceptions::IncorrectFormatException("Voice description nests deeper than " +
                                               std::to_string(maxDescriptionNesting) + " levels");
}

}  // namespace

void checkJsonTextNesting(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so in "a\"[" the inner quote does not end the
                // string and the bracket is not counted.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDescriptionNesting) {
                refuseNesting();
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closer at depth 0 is ignored, as the unsigned count would wrap; the parser
            // judges the syntax.
            --depth;
        }
    }
}

void checkDescriptionNesting(const nlohmann::json& description) {
    // An explicit stack instead of recursion, so a deep tree cannot exhaust the call stack while
    // being measured.
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&description, 1}};
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured()) {
            continue;
        }
        if (depth > maxDescriptionNesting) {
            refuseNesting();
        }
        for (const auto& member : *value) {
            pending.emplace_back(&member, depth + 1);
        }
    }
}

}  // namespace kestrane::core
