/*
 * Appends JSON lines to a file while bounding how often one cause is written and how large the
 * file grows. write() counts the lines of each cause within a period and hands those it lets
 * through to append(), which moves a full file aside before opening the path afresh. Nothing here
 * locks, so callers must serialize their calls.
 */
#include "kestrane/bus/CrashEventsFile.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane::agents::bus {

namespace {
// Causes tracked at once; beyond this many, the periods that are over are forgotten first, so that
// varied causes cannot grow the table without bound.
constexpr std::size_t kMaxTrackedCauses = 256;
}  // namespace

CrashEventsFile::CrashEventsFile(std::filesystem::path path, Limits limits) : path_(std::move(path)), limits_(limits) {}

std::filesystem::path CrashEventsFile::rotatedPath() const {
    std::filesystem::path rotated = path_;
    rotated += ".1";
    return rotated;
}

bool CrashEventsFile::write(std::string_view cause, const nlohmann::json& line, Clock::time_point now) {
    auto found = periods_.find(cause);
    if (found == periods_.end()) {
        if (periods_.size() >= kMaxTrackedCauses) {
            std::erase_if(periods_, [&](const auto& entry) { return now - entry.second.start >= limits_.period; });
            // When every tracked period is still running, a new cause is refused rather than
            // pushing out a live one.
            if (periods_.size() >= kMaxTrackedCauses)
                return false;
        }
        found = periods_.emplace(std::string(cause), Period{now}).first;
    } else if (now - found->second.start >= limits_.period) {
        const std::size_t suppressed = found->second.suppressed;
        found->second = Period{now};
        // The count was saved before the period was replaced, and its summary precedes the new
        // period's first line.
        if (suppressed > 0)
            append({{"suppressed", {{"cause", cause}, {"count", suppressed}}}});
    }
    Period& period = found->second;
    if (period.written >= limits_.linesPerPeriod) {
        ++period.suppressed;
        // A suppressed line is no failure, so true does not mean the line was written.
        return true;
    }
    ++period.written;
    return append(line);
}

bool CrashEventsFile::append(const nlohmann::json& line) {
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path_, error);
    if (!error && size + text.size() > limits_.maxBytes) {
        // Renaming replaces the previous rotated file, so at most two files remain.
        std::filesystem::rename(path_, rotatedPath(), error);
        if (error)
            return false;
    }
    // Events may name the user and what they did: the file is theirs alone, one written by an older build too.
    const int descriptor = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0)
        return false;
    // The mode given to open() counts only when it creates the file.
    bool written = ::fchmod(descriptor, S_IRUSR | S_IWUSR) == 0;
    for (std::size_t done = 0; written && done < text.size();) {
        // A write may take only part of the text; the loop resumes at done.
        const ssize_t count = ::write(descriptor, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        written = count > 0;
        done += written ? static_cast<std::size_t>(count) : 0;
    }
    return ::close(descriptor) == 0 && written;
}

}  // namespace kestrane::agents::bus
