#pragma once

#include <filesystem>

// Where this checkout and its build are, for tests that read the repository's own files (the voice format
// reference, the example voices, scripts) or run the programs of this build. The paths are compiled into
// one small object of their own, not into each test program: a test object that held them would differ
// from one clone to the next, and a fresh clone of the same commit could not reuse it from ccache.
std::filesystem::path sourceTree();
std::filesystem::path buildTree();
