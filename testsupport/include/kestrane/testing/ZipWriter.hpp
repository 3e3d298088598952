#pragma once

// Builds voice-package zip containers for tests with minizip's writer.

#include <minizip/zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace kestrane::testing {

struct ZipEntry {
    std::string name;
    std::string content;
};

// The bytes of a zip holding the entries in order, deflated or stored; timestamps are fixed, so equal
// input gives equal bytes.
inline std::string makeZip(const std::vector<ZipEntry>& entries, bool deflate = true) {
    char pathTemplate[] = "/tmp/kestrane-zip-XXXXXX";
    const int descriptor = ::mkstemp(pathTemplate);
    if (descriptor < 0)
        throw std::runtime_error("mkstemp failed");
    ::close(descriptor);
    const std::filesystem::path path = pathTemplate;

    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        throw std::runtime_error("zipOpen64 failed");
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info{};
        if (zipOpenNewFileInZip64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  deflate ? Z_DEFLATED : 0, deflate ? Z_DEFAULT_COMPRESSION : 0, 0) != ZIP_OK ||
            zipWriteInFileInZip(zip, entry.content.data(), static_cast<unsigned>(entry.content.size())) != ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK) {
            throw std::runtime_error("writing zip entry " + entry.name + " failed");
        }
    }
    zipClose(zip, nullptr);
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return bytes;
}

}  // namespace kestrane::testing
