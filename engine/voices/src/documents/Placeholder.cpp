#include "Placeholder.hpp"

namespace kestrane::core::voice {

std::size_t appendPlaceholderReplacement(std::string_view rest, std::string_view substitution, std::string& out) {
    if (!substitution.empty()) {
        out.append(substitution);
        return placeholder.size();
    }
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
        position = found + appendPlaceholderReplacement(text.substr(found), substitution, out);
    }
    return out;
}

}  // namespace kestrane::core::voice
