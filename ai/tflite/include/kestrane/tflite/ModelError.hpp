#pragma once

#include <stdexcept>
#include <string>

namespace kestrane::tflite {

// A model file that cannot be run as it stands: malformed, out of this interpreter's limits, or asking for
// an operator or encoding it does not have. The text says which and where.
class ModelError : public std::runtime_error {
public:
    explicit ModelError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace kestrane::tflite
