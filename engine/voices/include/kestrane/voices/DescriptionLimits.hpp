#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace kestrane::core {

// Voice documents and live node descriptions come from outside. Building a graph walks them recursively,
// so their depth is bounded before any recursion starts, and their size before any parsing.
inline constexpr std::size_t maxDescriptionNesting = 256;
inline constexpr std::size_t maxVoiceDocumentBytes = 16 * 1024 * 1024;

// Throws kestrane::exceptions::IncorrectFormatException when the brackets of a JSON text (outside its
// strings) nest deeper than maxDescriptionNesting. Does not check that the text is valid JSON.
void checkJsonTextNesting(std::string_view text);

// The same limit for an already parsed description; walks it without recursion.
void checkDescriptionNesting(const nlohmann::json& description);

}  // namespace kestrane::core
