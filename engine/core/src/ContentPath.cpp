#include "kestrane/core/ContentPath.hpp"

#include "kestrane/core/Exceptions.hpp"

#include <iomanip>
#include <sstream>
#include <string>

namespace kestrane::core {
namespace {

[[noreturn]] void refuse(std::string_view name, const char* reason) {
    std::ostringstream message;
    message << "File name " << std::quoted(std::string(name)) << " in a voice document " << reason
            << "; names must be relative to the content folder";
    throw exceptions::IncorrectFormatException(message.str());
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool hasDrivePrefix(std::string_view name) {
    const bool letter = name.size() >= 2 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    return letter && name[1] == ':';
}

}  // namespace

void checkContentRelativeName(std::string_view name) {
    if (name.empty()) {
        refuse(name, "is empty");
    }
    if (isSeparator(name.front()) || hasDrivePrefix(name)) {
        refuse(name, "is absolute");
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) {
            ++end;
        }
        if (name.substr(start, end - start) == "..") {
            refuse(name, "leaves its folder (\"..\")");
        }
        start = end + 1;
    }
}

std::filesystem::path resolveContentPath(const std::filesystem::path& contentFolder, std::string_view name) {
    checkContentRelativeName(name);
    std::string portable(name);
    for (char& c : portable) {
        if (c == '\\') {
            c = '/';
        }
    }
    return contentFolder / std::filesystem::path(std::u8string(portable.begin(), portable.end()));
}

}  // namespace kestrane::core
