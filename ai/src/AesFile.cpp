#include "kestrane/ai/AesFile.hpp"

#include "kestrane/ai/AesCryptor.hpp"
#include "kestrane/ai/ModelKeys.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kestrane::sys {

AesFile::AesFile(std::filesystem::path path, std::ios::openmode mode, bool throwOnError)
    : file_(std::move(path), mode, throwOnError) {}

std::int64_t AesFile::readDecrypted(const std::uint8_t* key, const std::uint8_t* iv,
                                    std::vector<std::uint8_t>& plaintext) {
    const std::uint64_t size = file_.size();
    if (size > maxFileBytes) {
        throw std::runtime_error("AesFile::readDecrypted => " + file_.path().string() + " holds " +
                                 std::to_string(size) + " bytes; voice files are limited to " +
                                 std::to_string(maxFileBytes >> 20) + " MiB (" + std::to_string(maxFileBytes) +
                                 " bytes)");
    }
    ai::AesCryptor cryptor(key, iv);
    // The plaintext is never longer than the ciphertext.
    plaintext.resize(static_cast<std::size_t>(size));
    std::vector<std::uint8_t> piece(std::min<std::uint64_t>(size, readPieceBytes));
    std::size_t written = 0;
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - done));
        file_.readExactly(piece.data(), length);
        written += cryptor.update(piece.data(), length, plaintext.data() + written);
        done += length;
    }
    written += cryptor.finish(plaintext.data() + written);
    plaintext.resize(written);
    return static_cast<std::int64_t>(written);
}

std::vector<std::uint8_t> readDecryptedModelFile(const std::filesystem::path& path) {
    const ai::ModelKeys& keys = ai::modelKeys();
    AesFile file(path, std::ios::binary | std::ios::in, true);
    std::vector<std::uint8_t> plaintext;
    file.readDecrypted(keys.key.data(), keys.iv.data(), plaintext);
    return plaintext;
}

}  // namespace kestrane::sys
