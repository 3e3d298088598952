#include "kestrane/services/accounts/CredentialsKeyStore.hpp"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kestrane::accounts {

namespace {

constexpr const char* kKeyFileName = "credentials.key";

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

class FileKeyStore final : public CredentialsKeyStore {
public:
    explicit FileKeyStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::optional<CredentialsKey> find() override {
        const std::filesystem::path path = folder_ / kKeyFileName;
        FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
        if (file.fd < 0) {
            if (errno == ENOENT) return std::nullopt;
            fail("Cannot open the credentials key " + path.string());
        }
        struct stat status {};
        if (::fstat(file.fd, &status) != 0) fail("Cannot read the credentials key " + path.string());
        if (!S_ISREG(status.st_mode) || status.st_size != static_cast<off_t>(CredentialsKey{}.size()) ||
            (status.st_mode & 077) != 0 || status.st_uid != ::geteuid()) {
            throw std::runtime_error("The credentials key " + path.string() +
                                     " is not a 32-byte regular file of mode 0600 owned by this user");
        }
        CredentialsKey key{};
        if (::read(file.fd, key.data(), key.size()) != static_cast<ssize_t>(key.size())) {
            fail("Cannot read the credentials key " + path.string());
        }
        return key;
    }

    CredentialsKey create() override {
        ensurePrivateFolder();
        CredentialsKey key{};
        if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
            throw std::runtime_error("No random bytes for the credentials key");
        }
        const std::filesystem::path path = folder_ / kKeyFileName;
        const std::filesystem::path temporary = folder_ / (std::string(kKeyFileName) + ".new");
        ::unlink(temporary.c_str());
        {
            FileDescriptor file{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
            if (file.fd < 0) fail("Cannot create the credentials key " + temporary.string());
            if (::write(file.fd, key.data(), key.size()) != static_cast<ssize_t>(key.size()) || ::fsync(file.fd) != 0) {
                fail("Cannot write the credentials key " + temporary.string());
            }
        }
        if (::rename(temporary.c_str(), path.c_str()) != 0) fail("Cannot store the credentials key " + path.string());
        return key;
    }

private:
    void ensurePrivateFolder() const {
        std::filesystem::create_directories(folder_);
        if (::chmod(folder_.c_str(), 0700) != 0) fail("Cannot make " + folder_.string() + " private");
    }

    std::filesystem::path folder_;
};

}  // namespace

std::unique_ptr<CredentialsKeyStore> makeFileKeyStore(std::filesystem::path folder) {
    return std::make_unique<FileKeyStore>(std::move(folder));
}

std::unique_ptr<CredentialsKeyStore> makeDefaultKeyStore(const std::filesystem::path& fallbackFolder) {
    if (std::unique_ptr<CredentialsKeyStore> secretService = connectSecretServiceKeyStore()) {
        return secretService;
    }
    return makeFileKeyStore(fallbackFolder);
}

}  // namespace kestrane::accounts
