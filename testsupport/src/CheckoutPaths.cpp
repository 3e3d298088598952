/*
 * Gives the source and build folders as filesystem paths.
 */
#include "kestrane/testing/CheckoutPaths.hpp"

std::filesystem::path sourceTree() { return KESTRANE_SOURCE_TREE; }

std::filesystem::path buildTree() { return KESTRANE_BUILD_TREE; }
