#pragma once

#include "kestrane/core/PendingSlotQueue.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kestrane::core {

// What nodes and parameters may ask of the engine that runs them. The engine object sits above every node
// and parameter family, so they reach it only through this view, which `AudioEngine` implements. A node
// built without an engine gets a null pointer and must cope (it cannot load files, for one).
class EngineServices {
public:
    virtual ~EngineServices() = default;

    // The folder voice documents name their files relative to.
    virtual std::filesystem::path getContentPath() const = 0;
    // Feedback channels a node gives up are released through this queue once the audio thread is done.
    virtual PendingSlotQueue& getSlotReleaseQueue() = 0;
    // Hands a mono block to the external-processing callback the host registered, which may change the
    // samples in place on the calling (audio) thread; `index` tells the callback which extern node calls.
    // Without a registered callback nothing happens.
    virtual void callExternalProcessor(float* samples, std::size_t frames, int index) = 0;
    // Frames the audio processor handles per sub-block now.
    virtual std::size_t getBlockSize() const = 0;
    // Asks the audio processor for sub-blocks of `frames`; any thread may ask, and the engine applies it
    // between processing cycles, never in the middle of one.
    virtual void requestBlockSize(std::size_t frames) = 0;
    // The bytes the voice package now being built carries for `name`, a name relative to the package
    // ("\" counts as "/"): the entry of that name, else the entry named by its last path component (the
    // one rule for sounds, sub-voices and related voices); empty when
    // no package is being built, it carries no such file, or on any thread but the building one. They stay
    // valid until that build ends. Throws kestrane::exceptions::IncorrectFormatException for an entry that
    // is damaged in the package, or, before inflating it, one larger than sizeLimit bytes or than what
    // the package may still inflate to.
    virtual std::string_view readPackageFile(std::string_view name, std::uint64_t sizeLimit) = 0;
    static constexpr std::uint64_t anySize = ~std::uint64_t{0};
};

}  // namespace kestrane::core
