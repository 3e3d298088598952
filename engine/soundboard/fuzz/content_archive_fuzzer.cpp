// Feeds arbitrary bytes to the voice package archive as a container, then reads every entry it lists.
// Every input must either be refused or yield entries that read or fail with the engine's format error.
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/soundboard/ProtectedContentArchive.hpp"

#include <cstdlib>
#include <string>

using namespace kestrane::soundboard;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ProtectedContentArchive archive;
    std::int32_t id;
    try {
        id = archive.addContainer(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const kestrane::exceptions::IncorrectFormatException&) {
        return 0;
    }
    for (const std::string& name : archive.entryNames()) {
        if (!archive.contains(name)) {
            std::abort();
        }
        try {
            archive.readEntry(name);
        } catch (const kestrane::exceptions::IncorrectFormatException&) {}
    }
    if (!archive.removeContainer(id) || !archive.entryNames().empty()) {
        std::abort();
    }
    return 0;
}
