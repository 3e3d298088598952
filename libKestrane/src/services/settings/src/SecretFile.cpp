/*
 * Checks and reads one file through a single descriptor, and reports a refusal as an exception
 * that carries the setting's name and the path, never the content.
 */
#include "kestrane/services/settings/SecretFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace kestrane {

std::string readSecretFile(std::string_view setting, const std::filesystem::path& file, std::uintmax_t maxBytes) {
    const auto refuse = [&](const std::string& why) {
        return std::runtime_error(std::string(setting) + " " + why + ": " + file.string());
    };
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw refuse("cannot be opened");
    struct stat status {};
    // Asks the open descriptor, not the path, so the checks hold for the very file that is read
    // below even if the path is renamed meanwhile.
    const bool statted = ::fstat(fd, &status) == 0;
    std::string secret;
    // A mode of 0600 passes the 077 test, 0640 does not.
    if (statted && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0 &&
        static_cast<std::uintmax_t>(status.st_size) <= maxBytes) {
        secret.resize(static_cast<std::size_t>(status.st_size));
        const ssize_t read = ::read(fd, secret.data(), secret.size());
        secret.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    }
    ::close(fd);
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r' || secret.back() == ' ')) secret.pop_back();
    // A failed check or read, like a file of only spaces and line ends, leaves the text empty and
    // ends here.
    if (secret.empty()) {
        throw refuse("must be a non-empty regular file of this user's, readable by no one else, of at most " +
                     std::to_string(maxBytes) + " bytes");
    }
    return secret;
}

}  // namespace kestrane
