/*
 * Answers questions about the machine and its processes from /etc/machine-id, /proc and Qt. The
 * process functions share one walk over the numeric entries of /proc and one way of naming a
 * process, so their names can be compared with each other. Processes may end while they are being
 * looked at, and a failed lookup therefore gives an empty result instead of an error.
 */
#include "kestrane/desktop/utils/SystemUtils.hpp"

#include "kestrane/bus/CrashReporter.hpp"
#include "kestrane/bus/Uuid.hpp"

#include <QString>
#include <QSysInfo>

#include <fmt/format.h>

#include <charconv>
#include <fstream>

namespace kestrane::Utils {

namespace bus = agents::bus;

namespace {

// machine-id(5): 32 hexadecimal digits and a newline. Anything longer is no machine id.
constexpr std::size_t kMaxMachineIdBytes = 64;

std::optional<pid_t> parsePid(std::string_view text) {
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // The whole text must be a positive number: "12a", "self" and "0" are refused, as is a number
    // too large for pid_t. This is also what picks the process folders out of /proc.
    if (error != std::errc() || end != text.data() + text.size() || pid <= 0)
        return std::nullopt;
    return pid;
}

std::filesystem::path procEntry(pid_t pid, const char* leaf) {
    return std::filesystem::path("/proc") / std::to_string(pid) / leaf;
}

std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

template <class Visit>
void forEachProcess(Visit&& visit) {
    // The visitor returns true to stop the walk. If /proc can't be opened, nothing is visited.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        if (const auto pid = parsePid(entry.path().filename().string())) {
            if (visit(*pid))
                return;
        }
    }
}

}  // namespace

std::string readMachineGuidFrom(const std::filesystem::path& machineIdFile) {
    std::string text;
    {
        std::ifstream in(machineIdFile);
        char buffer[kMaxMachineIdBytes + 1] = {};
        in.read(buffer, kMaxMachineIdBytes);
        text.assign(buffer, static_cast<std::size_t>(in.gcount()));
    }
    // The newline that ends the file must go before the text is parsed as an id.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    const auto parsed = bus::Uuid::fromText(text);
    if (!parsed.isNil())
        return parsed.toString();
    // The generated id is not stored, so another call gives a different one; readMachineGuid keeps
    // the first for the whole process.
    const std::string generated = bus::Uuid::generate().toString();
    bus::CrashReporter::captureException(
        "Machine ID",
        fmt::format("{} holds no machine id. Using an auto-generated ID [{}]", machineIdFile.string(), generated));
    return generated;
}

std::string_view readMachineGuid() {
    // Being static, the string outlives each call, which keeps the returned view valid.
    static const std::string id = readMachineGuidFrom("/etc/machine-id");
    return id;
}

std::string getMachineId() { return std::string(readMachineGuid()); }

std::filesystem::path executableFilePath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::optional<std::string> getProcessModuleName(pid_t pid) {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink(procEntry(pid, "exe"), error);
    if (!error && !exe.empty())
        return exe.filename().string();
    // The exe link can't be read for many processes of other users and for kernel threads. The
    // kernel cuts the comm name to 15 characters, so it may be shorter than the file name.
    auto name = firstLine(procEntry(pid, "comm"));
    if (name.empty())
        return std::nullopt;
    return name;
}

std::optional<pid_t> parentProcessId(pid_t pid) {
    std::ifstream status(procEntry(pid, "status"));
    std::string line;
    while (std::getline(status, line)) {
        static constexpr std::string_view kKey = "PPid:";
        if (line.rfind(kKey, 0) == 0) {
            std::string_view value(line);
            value.remove_prefix(kKey.size());
            // The line reads "PPid:", a tab and the number, and parsePid accepts no leading
            // blanks.
            while (!value.empty() && (value.front() == '\t' || value.front() == ' '))
                value.remove_prefix(1);
            // A process without a parent shows 0 here, which parsePid turns into nullopt.
            return parsePid(value);
        }
    }
    return std::nullopt;
}

std::set<std::string> runningProcessNames() {
    std::set<std::string> names;
    forEachProcess([&](pid_t pid) {
        // Several processes with one name leave a single entry in the set.
        if (auto name = getProcessModuleName(pid))
            names.insert(std::move(*name));
        return false;
    });
    return names;
}

std::optional<pid_t> findProcessIdByName(std::string_view name) {
    std::optional<pid_t> found;
    forEachProcess([&](pid_t pid) {
        // A process without a readable name compares unequal to any text. The first match in
        // directory order ends the walk.
        if (getProcessModuleName(pid) == name)
            found = pid;
        return found.has_value();
    });
    return found;
}

std::string getParentProcessName(const std::string& name) {
    const auto pid = findProcessIdByName(name);
    if (!pid)
        return name;
    const auto parent = parentProcessId(*pid);
    // Falls back to the given name when the parent is the init process, as for a program whose
    // launcher has ended.
    if (!parent || *parent == 1)
        return name;
    const auto parentName = getProcessModuleName(*parent);
    // The user's own systemd instance has a pid other than 1, so it is recognised by name.
    if (!parentName || *parentName == "systemd" || *parentName == "init")
        return name;
    return *parentName;
}

std::string_view platformName() { return "Linux"; }

std::string osVersion() {
    const auto version = QSysInfo::productVersion();
    // Without a known version the result is "0", so text built from it has a version part even
    // then.
    return version.isEmpty() || version == QLatin1String("unknown") ? "0" : version.toStdString();
}

}  // namespace kestrane::Utils
