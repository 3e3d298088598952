#pragma once

#include <cstddef>
#include <functional>

namespace kestrane::https {

// Receives size * count bytes; returns how many it took (anything else aborts the transfer).
using ReceiveCallback = std::function<std::size_t(const char* bytes, std::size_t size, std::size_t count)>;

}  // namespace kestrane::https
