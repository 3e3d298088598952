#pragma once

#include <filesystem>

namespace kestrane::testing {

// Puts the program at `to` as a hard link, or as a copy where the two folders lie on different file systems.
// The desktop ends every process of the user that runs the file of an agent it is about to start, and it
// knows a process's file by the path the process was started through: a test that starts an agent from a
// link of its own keeps it apart from a desktop that another test, running beside it, starts from this
// build. A symbolic link would not: the path it leads to is the build's file.
inline void linkProgram(const std::filesystem::path& program, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::create_hard_link(program, to, error);
    if (error)
        std::filesystem::copy_file(program, to);
}

}  // namespace kestrane::testing
