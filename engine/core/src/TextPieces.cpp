/*
 * Cuts text at a delimiter without copying it: one private loop finds the pieces, and the two
 * public functions pass it a visitor that collects them all or stops at one index. The views
 * returned point into the caller's text, which must outlive them.
 */
#include "kestrane/core/TextPieces.hpp"

namespace kestrane::core {

namespace {

// Calls visit(piece) for every piece until it returns false.
template <class Visitor>
void visitPieces(std::string_view text, char delimiter, Visitor&& visit) {
    std::size_t start = 0;
    // Ends at the text's length, so a closing delimiter adds no empty piece: "a,b," gives a and b,
    // while "a,,b" gives a, an empty piece and b.
    while (start < text.size()) {
        const std::size_t end = text.find(delimiter, start);
        if (end == std::string_view::npos) {
            visit(text.substr(start));
            return;
        }
        if (!visit(text.substr(start, end - start))) {
            return;
        }
        start = end + 1;
    }
}

}  // namespace

std::vector<std::string_view> splitPieces(std::string_view text, char delimiter) {
    std::vector<std::string_view> pieces;
    visitPieces(text, delimiter, [&](std::string_view piece) {
        pieces.push_back(piece);
        return true;
    });
    return pieces;
}

std::optional<std::string_view> pieceAt(std::string_view text, char delimiter, std::size_t index) {
    std::optional<std::string_view> found;
    std::size_t current = 0;
    visitPieces(text, delimiter, [&](std::string_view piece) {
        // Compares first and counts afterwards, so indexes start at 0; one past the last piece
        // leaves the result empty.
        if (current++ == index) {
            found = piece;
            return false;
        }
        return true;
    });
    return found;
}

}  // namespace kestrane::core
