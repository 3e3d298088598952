#include "kestrane/ai/AesFile.hpp"

#include "kestrane/ai/ModelKeys.hpp"

#include <stdexcept>
#include <string>

namespace kestrane::sys {

AesFile::AesFile(std::filesystem::path path, std::ios::openmode mode, bool throwOnError)
    : file_(std::move(path), mode, throwOnError) {}

std::int64_t AesFile::readDecrypted(const std::uint8_t* key, const std::uint8_t* iv,
                                    std::vector<std::uint8_t>& plaintext) {
    const std::uint64_t size = file_.size();
    if (size > maxFileSize) {
        throw std::runtime_error("AesFile::readDecrypted => " + file_.path().string() + " holds " +
                                 std::to_string(size) + " bytes; encrypted files of 2 GiB (" +
                                 std::to_string(maxFileSize + 1) + " bytes) or more are refused");
    }
    std::vector<std::uint8_t> ciphertext;
    file_.read(ciphertext);
    if (ciphertext.size() > maxFileSize) {  // grew since it was measured
        throw std::runtime_error("AesFile::readDecrypted => " + file_.path().string() +
                                 " grew past 2 GiB while being read");
    }
    plaintext.resize(ciphertext.size());
    const std::int64_t length =
        cryptor_.decrypt(ciphertext.data(), static_cast<std::int32_t>(ciphertext.size()), key, iv, plaintext.data());
    plaintext.resize(static_cast<std::size_t>(length));
    return length;
}

std::vector<std::uint8_t> readDecryptedModelFile(const std::filesystem::path& path) {
    const ai::ModelKeys& keys = ai::modelKeys();
    AesFile file(path, std::ios::binary | std::ios::in, true);
    std::vector<std::uint8_t> plaintext;
    file.readDecrypted(keys.key.data(), keys.iv.data(), plaintext);
    return plaintext;
}

}  // namespace kestrane::sys
