/*
 * Turns five message pieces into an exception whose text starts with the readable name of its own
 * class and ends with a newline. The public raise functions differ in the exception type they
 * pick; they share one template that joins the pieces in argument order and throws, so control
 * does not return to their caller.
 */
#include "kestrane/core/Exceptions.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace kestrane::exceptions {

std::string exceptionTypeName(const std::type_info& exceptionClass) {
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter; the pointer also
    // releases it when building the string throws.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(exceptionClass.name(), nullptr, nullptr, &status), &std::free);
    std::string name = "class ";
    // A name that cannot be demangled appears in its raw mangled form.
    name += (status == 0 && demangled) ? demangled.get() : exceptionClass.name();
    return name;
}

namespace {

template <class Exception>
[[noreturn]] void raise(const char* first, const std::string& second, const char* third, const std::string& fourth,
                        const char* fifth) {
    std::string message = exceptionTypeName<Exception>();
    message += ": ";
    message += first;
    message += second;
    message += third;
    message += fourth;
    message += fifth;
    message += '\n';
    throw Exception(std::move(message));
}

}  // namespace

void raiseFileNotFound(const char* first, const std::string& second, const char* third, const std::string& fourth,
                       const char* fifth) {
    raise<FileNotFoundException>(first, second, third, fourth, fifth);
}

void raiseFileRead(const char* first, const std::string& second, const char* third, const std::string& fourth,
                   const char* fifth) {
    raise<FileReadException>(first, second, third, fourth, fifth);
}

void raiseIncorrectFormat(const char* first, const std::string& second, const char* third, const std::string& fourth,
                          const char* fifth) {
    raise<IncorrectFormatException>(first, second, third, fourth, fifth);
}

}  // namespace kestrane::exceptions
