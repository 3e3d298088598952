#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrane::core {

// Pieces of `text` between `delimiter`s, the way reading delimited lines from a stream yields them: two
// adjacent delimiters (or one at the start) give an empty piece, a delimiter at the very end gives none,
// and an empty text gives no piece at all.
std::vector<std::string_view> splitPieces(std::string_view text, char delimiter);

// Piece number `index` (from 0) of splitPieces, without building the list; nothing when there are fewer.
std::optional<std::string_view> pieceAt(std::string_view text, char delimiter, std::size_t index);

}  // namespace kestrane::core
