#pragma once

#include <cstddef>
#include <cstdint>
#include "kestrane/json/Json.hpp"
#include <string_view>

namespace kestrane::core {

// Voice documents and live node descriptions come from outside. Building a graph walks them recursively,
// so their depth is bounded before any recursion starts, and their size before any parsing.
inline constexpr std::size_t maxDescriptionNesting = 256;
inline constexpr std::size_t maxVoiceDocumentBytes = 16 * 1024 * 1024;
// The length of n bytes in base64 transport (with padding): what a document on disk may take.
constexpr std::uint64_t base64Length(std::uint64_t bytes) { return (bytes + 2) / 3 * 4; }
// The XML reader's own bound on how deep elements nest (its document counts as one more level, and
// reaching its limit refuses); <Voice> and <Graph> are two of these levels.
inline constexpr std::size_t maxXmlElementNesting = 98;

// Throws kestrane::exceptions::IncorrectFormatException when the brackets of a JSON text (outside its
// strings) nest deeper than maxDescriptionNesting. Does not check that the text is valid JSON.
void checkJsonTextNesting(std::string_view text);

// The same limit for an already parsed description; walks it without recursion.
void checkDescriptionNesting(const nlohmann::json& description);

}  // namespace kestrane::core
