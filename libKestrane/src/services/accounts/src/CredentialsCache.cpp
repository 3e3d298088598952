#include "kestrane/services/accounts/CredentialsCache.hpp"

#include "kestrane/services/accounts/AccountRecords.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kestrane::accounts {

namespace {

using nlohmann::json;

constexpr std::string_view kMagic = "KSC1";
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

struct CipherContext {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(context); }
};

void check(int result, const char* step) {
    if (result != 1) throw std::runtime_error(std::string("The credentials could not be ") + step);
}

std::string readBounded(const std::filesystem::path& path) {
    const std::filesystem::file_status status = std::filesystem::symlink_status(path);
    if (!std::filesystem::is_regular_file(status)) throw std::runtime_error("not a regular file");
    if (std::filesystem::file_size(path) > CredentialsCache::kMaxFileBytes) {
        throw std::runtime_error("larger than " + std::to_string(CredentialsCache::kMaxFileBytes) + " bytes");
    }
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw std::runtime_error("cannot be opened");
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Writes the bytes to a fresh file beside `path`, syncs it, and renames it over `path`.
void replaceFile(const std::filesystem::path& path, const std::string& bytes) {
    std::string pattern = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("Couldn't create cache file in " + path.string() + ": " + std::strerror(errno));
    bool written = ::fchmod(fd, 0600) == 0;
    for (std::size_t offset = 0; written && offset < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.data() + offset, bytes.size() - offset);
        written = count > 0;
        offset += written ? static_cast<std::size_t>(count) : 0;
    }
    written = written && ::fsync(fd) == 0;
    const int error = errno;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(pattern.c_str(), path.c_str()) != 0) {
        const std::string reason = std::strerror(written ? errno : error);
        ::unlink(pattern.c_str());
        throw std::runtime_error("Error creating cache file: " + reason);
    }
    const int folder = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

std::string textMember(const json& value, const char* key) {
    const auto member = value.find(key);
    return member == value.end() ? std::string() : member->get<std::string>();
}

StoredCredentials parseCredentials(const std::string& content) {
    const json value = json::parse(content.substr(0, content.find('\n')));
    StoredCredentials credentials;
    credentials.userId = value.at("userID").get<std::string>();
    credentials.email = textMember(value, "email");
    const TokenSet tokens = readTokenSet(value);
    credentials.tokenType = tokens.appliedTokenType();
    credentials.accessToken = tokens.appliedAccessToken();
    credentials.refreshToken = tokens.refreshToken;
    return credentials;
}

// A save cut short by a crash leaves its temporary file ("<file>.XXXXXX"); the next start removes it.
void removeInterruptedSaves(const std::filesystem::path& file) {
    const std::string prefix = file.filename().string() + ".";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix) && entry.is_regular_file(error)) {
            std::filesystem::remove(entry.path(), error);
        }
    }
}

}  // namespace

CredentialsCache::CredentialsCache(std::filesystem::path file, std::unique_ptr<CredentialsKeyStore> keys)
    : file_(std::move(file)), keys_(std::move(keys)) {}

std::string CredentialsCache::seal(const std::string& plain) {
    std::optional<CredentialsKey> key = keys_->find();
    if (!key) key = keys_->create();
    std::string sealed(kMagic);
    sealed.resize(kMagic.size() + kNonceBytes + plain.size() + kTagBytes);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data() + kMagic.size());
    auto* cipherText = nonce + kNonceBytes;
    check(RAND_bytes(nonce, static_cast<int>(kNonceBytes)), "sealed (no random bytes)");
    CipherContext cipher;
    int length = 0;
    check(EVP_EncryptInit_ex(cipher.context, EVP_aes_256_gcm(), nullptr, key->data(), nonce), "sealed");
    check(EVP_EncryptUpdate(cipher.context, nullptr, &length, reinterpret_cast<const unsigned char*>(kMagic.data()),
                            static_cast<int>(kMagic.size())),
          "sealed");
    check(EVP_EncryptUpdate(cipher.context, cipherText, &length, reinterpret_cast<const unsigned char*>(plain.data()),
                            static_cast<int>(plain.size())),
          "sealed");
    check(EVP_EncryptFinal_ex(cipher.context, cipherText + length, &length), "sealed");
    check(EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                              cipherText + plain.size()),
          "sealed");
    OPENSSL_cleanse(key->data(), key->size());
    return sealed;
}

std::string CredentialsCache::unseal(const std::string& sealed) {
    if (sealed.size() < kMagic.size() + kNonceBytes + kTagBytes || sealed.compare(0, kMagic.size(), kMagic) != 0) {
        throw std::runtime_error("not a sealed credentials file");
    }
    std::optional<CredentialsKey> key = keys_->find();
    if (!key) throw std::runtime_error("the key that sealed it is gone");
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data() + kMagic.size());
    const auto* cipherText = nonce + kNonceBytes;
    const std::size_t cipherBytes = sealed.size() - kMagic.size() - kNonceBytes - kTagBytes;
    std::string plain(cipherBytes, '\0');
    CipherContext cipher;
    int length = 0;
    check(EVP_DecryptInit_ex(cipher.context, EVP_aes_256_gcm(), nullptr, key->data(), nonce), "unsealed");
    OPENSSL_cleanse(key->data(), key->size());
    check(EVP_DecryptUpdate(cipher.context, nullptr, &length, reinterpret_cast<const unsigned char*>(kMagic.data()),
                            static_cast<int>(kMagic.size())),
          "unsealed");
    check(EVP_DecryptUpdate(cipher.context, reinterpret_cast<unsigned char*>(plain.data()), &length, cipherText,
                            static_cast<int>(cipherBytes)),
          "unsealed");
    std::string tag(sealed.end() - kTagBytes, sealed.end());
    check(EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()),
          "unsealed");
    if (EVP_DecryptFinal_ex(cipher.context, reinterpret_cast<unsigned char*>(plain.data()) + length, &length) != 1) {
        throw std::runtime_error("it fails its authentication (altered, cut, or sealed with another key)");
    }
    return plain;
}

bool CredentialsCache::save(const StoredCredentials& credentials) {
    try {
        const json record{{"access_token", credentials.accessToken},
                          {"email", credentials.email},
                          {"refresh_token", credentials.refreshToken},
                          {"token_type", credentials.tokenType},
                          {"userID", credentials.userId}};
        std::string plain = record.dump();
        const std::string sealed = seal(plain);
        OPENSSL_cleanse(plain.data(), plain.size());
        replaceFile(file_, sealed);
        return true;
    } catch (const std::exception& error) {
        spdlog::debug("Error creating cache file: {}", error.what());
        return false;
    }
}

std::optional<StoredCredentials> CredentialsCache::load() {
    removeInterruptedSaves(file_);
    std::error_code missing;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file_, missing))) {
        spdlog::debug("Couldn't open cache file in {}", file_.string());
        return std::nullopt;
    }
    try {
        std::string content = readBounded(file_);
        const bool plainForm = !content.empty() && content.front() == '{';
        std::string plain = plainForm ? std::move(content) : unseal(content);
        StoredCredentials credentials = parseCredentials(plain);
        OPENSSL_cleanse(plain.data(), plain.size());
        return credentials;
    } catch (const json::parse_error& error) {
        // The library's parse messages quote what they last read, which may be a token.
        moveAside("the content is not JSON (at byte " + std::to_string(error.byte) + ")");
    } catch (const std::exception& error) {
        moveAside(error.what());
    }
    return std::nullopt;
}

void CredentialsCache::moveAside(const std::string& reason) {
    const std::filesystem::path aside = file_.string() + std::string(kUnreadableSuffix);
    std::error_code error;
    std::filesystem::rename(file_, aside, error);
    if (error) {
        std::filesystem::remove(file_, error);
    }
    spdlog::debug("Error reading cache file: {}; it was moved to {}", reason, aside.string());
}

void CredentialsCache::remove() {
    std::error_code error;
    const bool removed = std::filesystem::remove(file_, error);
    if (error) {
        spdlog::debug("Error deleting credentials cache file: {}\nReason: {}", file_.string(), error.message());
    } else if (removed) {
        spdlog::debug("Credentials cache file deleted successfully");
    } else {
        spdlog::debug("Credentials cache file couldn't be deleted");
    }
}

}  // namespace kestrane::accounts
