/*
 * Screens a name with two searches, one for single characters and one for "..".
 */
#include "kestrane/services/custom/PlainName.hpp"

namespace kestrane {

bool isPlainName(std::string_view name) {
    // The explicit length 3 keeps the NUL in the searched set.
    return !name.empty() && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

}  // namespace kestrane
