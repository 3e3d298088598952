#pragma once

#include "kestrane/ai/File.hpp"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kestrane::sys {

// Reads one encrypted voice file (the whole file is AES-256-CBC ciphertext, nothing else) into memory,
// decrypting it piece by piece as it is read.
class AesFile {
public:
    // The largest voice file read: a larger one is refused from its size alone, before any of it is read,
    // so that a hostile file holds up a voice load for no longer than a stat.
    static constexpr std::uint64_t maxFileBytes = std::uint64_t{256} << 20;
    // Ciphertext is read in pieces of this size.
    static constexpr std::size_t readPieceBytes = std::size_t{1} << 20;

    AesFile(std::filesystem::path path, std::ios::openmode mode, bool throwOnError);
    virtual ~AesFile() = default;

    // Replaces plaintext with the file's decrypted content and returns its length. Errors: the File
    // errors, "AesFile::readDecrypted => ..." for a file over maxFileBytes, and AesCryptor's.
    std::int64_t readDecrypted(const std::uint8_t* key, const std::uint8_t* iv, std::vector<std::uint8_t>& plaintext);

private:
    File file_;
};

// The usual use: the whole plaintext of an encrypted file under the model key and IV.
std::vector<std::uint8_t> readDecryptedModelFile(const std::filesystem::path& path);

}  // namespace kestrane::sys
