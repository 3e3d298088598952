/*
 * Turns a reason for refusal into a thrown ModelError with a common prefix.
 */
#pragma once

#include "kestrane/tflite/ModelError.hpp"

#include <string>

namespace kestrane::tflite {

[[noreturn]] inline void refuseModel(const std::string& text) { throw ModelError("model refused: " + text); }

}  // namespace kestrane::tflite
