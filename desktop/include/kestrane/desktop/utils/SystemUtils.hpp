#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// Facts about this machine and its processes, read from /etc/machine-id and /proc.
namespace kestrane::Utils {

// The machine id as a lower-case 8-4-4-4-12 GUID text, read once per process from /etc/machine-id. When
// that file is missing or holds no valid id, a random GUID for this process, reported to crash reporting
// under the type "Machine ID". Never throws.
std::string_view readMachineGuid();
// The same rule on a given file, uncached.
std::string readMachineGuidFrom(const std::filesystem::path& machineIdFile);
// readMachineGuid; kept for the callers that name the machine id this way.
std::string getMachineId();

// The running program's file (/proc/self/exe); the empty path when it cannot be read.
std::filesystem::path executableFilePath();

// File names of the running processes that can be named (the file of /proc/<pid>/exe, else the kernel's
// short name), sorted and without repeats.
std::set<std::string> runningProcessNames();
std::optional<pid_t> findProcessIdByName(std::string_view name);
// The file name of a process, as runningProcessNames names it.
std::optional<std::string> getProcessModuleName(pid_t pid);
std::optional<pid_t> parentProcessId(pid_t pid);
// The name of the program that started the first process called `name`, or `name` itself when there is
// none, it cannot be named, or it was started by the session itself (init or systemd).
std::string getParentProcessName(const std::string& name);

std::string_view platformName();
// The distribution's version text (QSysInfo::productVersion), "0" when unknown.
std::string osVersion();

}  // namespace kestrane::Utils
