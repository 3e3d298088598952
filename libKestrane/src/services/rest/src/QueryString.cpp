#include "kestrane/services/rest/QueryString.hpp"

namespace kestrane::rest {

namespace {
bool isUnreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '_' || byte == '-' || byte == '.' || byte == '~';
}
}  // namespace

std::string encodeQueryComponent(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (isUnreserved(byte)) {
            encoded.push_back(character);
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 0x0F]);
        }
    }
    return encoded;
}

std::string withQuery(std::string url, const std::map<std::string, std::string>& query) {
    char separator = url.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [key, value] : query) {
        url.push_back(separator);
        url += encodeQueryComponent(key);
        url.push_back('=');
        url += encodeQueryComponent(value);
        separator = '&';
    }
    return url;
}

}  // namespace kestrane::rest
