#pragma once

#include <cstdint>
#include <exception>
#include <istream>
#include <string>
#include <typeinfo>

namespace kestrane::exceptions {

// Root of the engine's failures: carries a message and nothing else; the class tells the kind.
class BaseException : public std::exception {
public:
    explicit BaseException(const char* message) : message_(message) {}
    explicit BaseException(std::string message) : message_(std::move(message)) {}

    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// The graph or the engine is not in the state an operation needs.
class AudioGraphException : public BaseException {
public:
    using BaseException::BaseException;
};

class FileNotFoundException : public BaseException {
public:
    using BaseException::BaseException;
};

class FileReadException : public BaseException {
public:
    using BaseException::BaseException;
};

class FileWriteException : public BaseException {
public:
    using BaseException::BaseException;
};

// A voice description or a file is malformed.
class IncorrectFormatException : public BaseException {
public:
    using BaseException::BaseException;
};

// Building an object that a voice describes failed.
class ObjectCreationException : public BaseException {
public:
    using BaseException::BaseException;
};

// A node or parameter variable was used with the wrong type or range.
class VariableException : public BaseException {
public:
    using BaseException::BaseException;
};

class SoundboardException : public BaseException {
public:
    using BaseException::BaseException;
};

class SoundboardFileException : public SoundboardException {
public:
    using SoundboardException::SoundboardException;
};

// "class " followed by the fully qualified name of the exception class, the prefix of raised messages.
std::string exceptionTypeName(const std::type_info& exceptionClass);

template <class Exception>
std::string exceptionTypeName() {
    return exceptionTypeName(typeid(Exception));
}

// Throw with the message "<exceptionTypeName>: " + the five parts run together + "\n".
[[noreturn]] void raiseFileNotFound(const char* first, const std::string& second, const char* third,
                                    const std::string& fourth, const char* fifth);
[[noreturn]] void raiseFileRead(const char* first, const std::string& second, const char* third,
                                const std::string& fourth, const char* fifth);
[[noreturn]] void raiseIncorrectFormat(const char* first, const std::string& second, const char* third,
                                       const std::string& fourth, const char* fifth);

// Bytes between the beginning and the end of the stream, leaving the read position where it was;
// 0 when the stream cannot be measured (a failing stream keeps its failure state).
std::uint64_t getStreamSize(std::istream& stream);

}  // namespace kestrane::exceptions
