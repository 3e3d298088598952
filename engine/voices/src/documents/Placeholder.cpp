/*
 * Replaces the placeholder in voice document text and escapes the inserted text for a JSON string
 * or an XML attribute. replacePlaceholders finds each occurrence and lets
 * appendPlaceholderReplacement write the result and say how far to advance.
 */
#include "Placeholder.hpp"

#include <cstdio>

namespace kestrane::core::voice {
namespace {

void appendJsonStringEscaped(std::string_view text, std::string& out) {
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out.append(escaped);
        } else {
            out.push_back(c);
        }
    }
}

void appendXmlAttributeEscaped(std::string_view text, std::string& out) {
    for (const char c : text) {
        switch (c) {
            case '&': out.append("&amp;"); break;
            case '<': out.append("&lt;"); break;
            case '>': out.append("&gt;"); break;
            case '"': out.append("&quot;"); break;
            case '\'': out.append("&apos;"); break;
            default: out.push_back(c);
        }
    }
}

}  // namespace

std::size_t appendPlaceholderReplacement(std::string_view rest, std::string_view substitution, PlaceholderSyntax syntax,
                                         std::string& out) {
    if (!substitution.empty()) {
        if (syntax == PlaceholderSyntax::jsonString) {
            appendJsonStringEscaped(substitution, out);
        } else {
            appendXmlAttributeEscaped(substitution, out);
        }
        return placeholder.size();
    }
    // The size test comes first because the placeholder may end the text. With an empty
    // substitution "a%?%-b" becomes "ab"; with "x" it becomes "ax-b", the dash staying.
    if (rest.size() > placeholder.size() && rest[placeholder.size()] == '-') {
        return placeholder.size() + 1;
    }
    out.append(placeholder);
    return placeholder.size();
}

std::string replacePlaceholders(std::string_view text, std::string_view substitution) {
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t found = text.find(placeholder, position);
        if (found == std::string_view::npos) {
            out.append(text.substr(position));
            break;
        }
        out.append(text.substr(position, found - position));
        // Moves on in the source text, not in the output, so a substitution that itself contains
        // the placeholder is not expanded again.
        position =
            found + appendPlaceholderReplacement(text.substr(found), substitution, PlaceholderSyntax::jsonString, out);
    }
    return out;
}

}  // namespace kestrane::core::voice
