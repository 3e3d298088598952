#include "kestrane/core/ContentPath.hpp"

#include "kestrane/core/Exceptions.hpp"

#include <iomanip>
#include <sstream>
#include <string>

namespace kestrane::core {
namespace {

[[noreturn]] void refuse(std::string_view name, const char* reason) {
    std::string shown(name);
    for (std::size_t at = shown.find('\0'); at != std::string::npos; at = shown.find('\0', at)) {
        shown.replace(at, 1, "\\0");
    }
    std::ostringstream message;
    message << "File name " << std::quoted(shown) << " in a voice document " << reason
            << "; names must be relative to the content folder";
    throw exceptions::IncorrectFormatException(message.str());
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool hasDrivePrefix(std::string_view name) {
    const bool letter = name.size() >= 2 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    return letter && name[1] == ':';
}

// Links are followed as far as the path exists; a folder that does not exist yet holds no links.
bool staysInside(const std::filesystem::path& resolved, const std::filesystem::path& folder) {
    std::error_code error;
    const auto realFolder = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, error), error);
    if (error) {
        return true;
    }
    const auto realTarget = std::filesystem::weakly_canonical(std::filesystem::absolute(resolved, error), error);
    if (error) {
        return false;
    }
    auto target = realTarget.begin();
    for (const auto& component : realFolder) {
        if (component.empty()) {
            continue;  // the trailing separator of a folder named with one
        }
        if (target == realTarget.end() || *target != component) {
            return false;
        }
        ++target;
    }
    return true;
}

}  // namespace

void checkContentRelativeName(std::string_view name) {
    if (name.empty()) {
        refuse(name, "is empty");
    }
    // A NUL ends the name for the system's calls, so "..\0x" would pass the component check below and
    // still mean "..".
    if (name.find('\0') != std::string_view::npos) {
        refuse(name, "holds a NUL character");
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
    const auto resolved = contentFolder / std::filesystem::path(std::u8string(portable.begin(), portable.end()));
    // A symbolic link inside the folder may still point elsewhere: what the name reaches once links are
    // followed must lie inside the folder as it really is.
    if (!staysInside(resolved, contentFolder)) {
        refuse(name, "reaches outside through a symbolic link");
    }
    return resolved;
}

}  // namespace kestrane::core
