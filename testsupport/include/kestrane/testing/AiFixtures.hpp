#pragma once

#include <cstdlib>
#include <filesystem>

namespace kestrane::ai::testing {

// The AI tests' fixtures (ai/tests/make_ai_fixtures.sh; a test program gets their folder as
// KESTRANE_AI_FIXTURES through kestrane_use_ai_fixtures) and the key pair they are encrypted with. The model key is read once per process, so every test
// program that decrypts calls this before anything reads a voice file.
inline void useTestModelKeys() {
    ::setenv("KESTRANE_MODEL_KEY", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 1);
    ::setenv("KESTRANE_MODEL_IV", "f0e0d0c0b0a090807060504030201000", 1);
}

inline std::filesystem::path fixture(const char* name) { return std::filesystem::path(KESTRANE_AI_FIXTURES) / name; }

}  // namespace kestrane::ai::testing
