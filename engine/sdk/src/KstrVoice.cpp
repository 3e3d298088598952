/*
 * Loads voices for the host and gives it access to the current voice's name, exposed parameters
 * and level callback. The load and the parameter calls hold the KstrModule mutex while they work,
 * so a parameter call here never runs halfway through a load made here. Text goes out through
 * copyText into a buffer the host owns; for the parameter list, the host first asks for the size
 * and then for the text.
 */
#include "KstrCalls.hpp"
#include "kestrane/core/Base64.hpp"
#include "kestrane/sdk/Kstr.hpp"
#include "kestrane/soundboard/ProtectedContentArchive.hpp"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

using kestrane::core::AudioEngine;
using kestrane::core::AudioGraph;
using namespace kestrane::sdk;

namespace {

// Names voice documents given by asset id in load errors.
constexpr std::string_view voiceDocumentPath = "voice";

// Copies text with its terminating zero when it fits.
int copyText(const std::string& text, char* buffer, int capacity) {
    if (buffer == nullptr) {
        return KSTR_NULL_POINTER;
    }
    // The sign is tested first because a negative capacity cast to size_t becomes huge and would
    // pass. The text "[]" needs 3 bytes with its zero, so a capacity of 2 is refused and the
    // buffer stays untouched.
    if (capacity < 0 || static_cast<std::size_t>(capacity) < text.size() + 1) {
        return KSTR_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return KSTR_OK;
}

// The description of the current voice's public parameters; an empty list without a voice.
std::string describeParameters(AudioEngine& engine) {
    // The graph is used only inside the callback; what leaves it is a string of its own, with no
    // pointer into the graph.
    return engine.loader().readCurrentGraph([](const AudioGraph* graph) {
        return graph == nullptr ? std::string("[]") : graph->describeExposedParameters();
    });
}

// Runs work(engine) for a parameter the current voice exposes, under the module mutex.
template <class Work>
int withExposedParameter(const char* name, Work&& work) {
    if (name == nullptr) {
        return KSTR_NULL_POINTER;
    }
    return callEngine(KSTR_INTERNAL_ERROR, [&](AudioEngine& engine) {
        // Held across both the test and the work, so that kstrLoadVoice cannot replace the voice
        // in between and leave the work with a name the new voice does not expose.
        std::lock_guard lock(KstrModule::instance().mutex());
        if (!engine.loader().isExposedParameter(name)) {
            return KSTR_PARAMETER_NOT_EXPOSED;
        }
        work(engine);
        return KSTR_OK;
    });
}

}  // namespace

extern "C" {

int kstrLoadVoice(const char* assetId, const char* description, const char* key) {
    if (assetId == nullptr || description == nullptr || key == nullptr) {
        return KSTR_NULL_POINTER;
    }
    return callEngine(KSTR_VOICE_LOAD_FAILED, [&](AudioEngine& engine) {
        // Held for the whole load, so parameter calls wait until it has ended.
        std::lock_guard lock(KstrModule::instance().mutex());
        // A plain XML or JSON document never is strict base64, so the transport tells itself apart. A
        // zip voice package always arrives base64-encoded.
        const std::optional<std::string> decoded = kestrane::core::decodeStrictBase64(description);
        // There are three cases. Base64 that holds a zip goes on as the decoded bytes, with the
        // flag false. Other base64 goes on still encoded, with the flag true. A plain document
        // such as one starting with a brace does not decode, and goes on as it came, with the flag
        // false.
        if (decoded && kestrane::soundboard::isZipData(*decoded)) {
            engine.loadVoicePackage(assetId, std::filesystem::path(voiceDocumentPath), *decoded, false);
        } else {
            engine.loadVoicePackage(assetId, std::filesystem::path(voiceDocumentPath), description,
                                    decoded.has_value());
        }
        return KSTR_OK;
    });
}

int kstrGetCurrentVoiceName(char* buffer, int capacity) {
    if (buffer == nullptr) {
        return KSTR_NULL_POINTER;
    }
    // The module mutex is not taken here, unlike in the parameter calls.
    return callEngine(KSTR_INTERNAL_ERROR,
                      [&](AudioEngine& engine) { return copyText(engine.getCurrentVoiceName(), buffer, capacity); });
}

int kstrGetVoiceParametersSize(int* size) {
    return readInto(size, [](AudioEngine& engine) {
        std::lock_guard lock(KstrModule::instance().mutex());
        // Counts the terminating zero, so without a voice the size is 3, for "[]". A load between
        // this call and kstrGetVoiceParameters can make the text longer; that call then answers
        // KSTR_BUFFER_TOO_SMALL, and the host has to ask for the size again.
        return static_cast<int>(describeParameters(engine).size() + 1);
    });
}

int kstrGetVoiceParameters(char* buffer, int capacity) {
    if (buffer == nullptr) {
        return KSTR_NULL_POINTER;
    }
    return callEngine(KSTR_INTERNAL_ERROR, [&](AudioEngine& engine) {
        std::lock_guard lock(KstrModule::instance().mutex());
        return copyText(describeParameters(engine), buffer, capacity);
    });
}

int kstrGetVoiceParameter(const char* name, float* value) {
    if (name == nullptr || value == nullptr) {
        return KSTR_NULL_POINTER;
    }
    return callEngine(KSTR_INTERNAL_ERROR, [&](AudioEngine& engine) {
        std::lock_guard lock(KstrModule::instance().mutex());
        // The test and the read happen in one visit to the graph, so both see the same voice. With
        // no voice, or a name it does not expose, the host's value is left as it was.
        return engine.loader().readCurrentGraph([&](const AudioGraph* graph) {
            if (graph == nullptr || !graph->isExposedParameter(name)) {
                return KSTR_PARAMETER_NOT_EXPOSED;
            }
            *value = graph->getExposedParameterValue(name);
            return KSTR_OK;
        });
    });
}

int kstrSetVoiceParameter(const char* name, float value) {
    return withExposedParameter(name, [&](AudioEngine& engine) { engine.loader().setParameterValue(name, value); });
}

int kstrSetVoiceLevelCallback(KstrLevelCallback callback) {
    return callEngine(KSTR_INTERNAL_ERROR, [&](AudioEngine& engine) {
        // The host's function goes to the engine as it is, with no forwarder in between as the
        // play state callback has.
        engine.events().setLevelCallback(callback);
        return KSTR_OK;
    });
}

}  // extern "C"
