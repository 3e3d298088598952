#pragma once

#include <stdexcept>
#include <string>

namespace kestrane::error {

// A voice file that is missing or unreadable; fileName names the file (or item) concerned.
class KsFileError : public std::runtime_error {
public:
    KsFileError(const std::string& message, std::wstring fileName)
        : std::runtime_error(message), fileName_(std::move(fileName)) {}

    const std::wstring& fileName() const noexcept { return fileName_; }

private:
    std::wstring fileName_;
};

// A voice configuration that cannot be read as its family expects.
class KsParseError : public KsFileError {
public:
    explicit KsParseError(const std::string& message) : KsFileError(message, L"unknown file") {}
    KsParseError(const std::string& message, std::wstring fileName) : KsFileError(message, std::move(fileName)) {}
};

// The message form every configuration reader uses: the class name, ": ", the text and a line feed.
inline std::string parseErrorText(const std::string& text) {
    return "class kestrane::error::KsParseError: " + text + "\n";
}

[[noreturn]] inline void throwParseError(const std::string& text) { throw KsParseError(parseErrorText(text)); }

}  // namespace kestrane::error
