#pragma once

#include "kestrane/ai/AesCryptor.hpp"
#include "kestrane/ai/File.hpp"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kestrane::sys {

// Reads one encrypted voice file (the whole file is AES-256-CBC ciphertext, nothing else) into memory.
class AesFile {
public:
    // Files from 2 GiB up are refused: the cipher takes a signed 32-bit length.
    static constexpr std::uint64_t maxFileSize = 0x7fffffff;

    AesFile(std::filesystem::path path, std::ios::openmode mode, bool throwOnError);
    virtual ~AesFile() = default;

    // Replaces plaintext with the file's decrypted content and returns its length. Errors: the File
    // errors, "AesFile::readDecrypted => ..." for a file of 2 GiB or more, and AesCryptor's.
    std::int64_t readDecrypted(const std::uint8_t* key, const std::uint8_t* iv, std::vector<std::uint8_t>& plaintext);

private:
    ai::AesCryptor cryptor_;
    File file_;
};

// The usual use: the whole plaintext of an encrypted file under the model key and IV.
std::vector<std::uint8_t> readDecryptedModelFile(const std::filesystem::path& path);

}  // namespace kestrane::sys
