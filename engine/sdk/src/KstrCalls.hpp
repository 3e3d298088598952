#pragma once

#include "kestrane/core/Exceptions.hpp"
#include "kestrane/sdk/KstrLogger.hpp"
#include "kestrane/sdk/KstrModule.hpp"

#include <exception>
#include <string>

namespace kestrane::sdk {

// Runs work(engine) for a kstr function: KSTR_NOT_INITIALIZED without an engine, and an exception is
// logged (through the logger's queue) and answered with failureCode.
template <class Work>
int callEngine(int failureCode, Work&& work) noexcept {
    try {
        return KstrModule::instance().withEngine(work);
    } catch (const std::exception& error) {
        try {
            KstrLogger::instance().logError(std::string("Exception: ") + error.what());
        } catch (...) {}
    } catch (...) {
        KstrLogger::instance().logError("Exception: unknown");
    }
    return failureCode;
}

// Stores value through out, refusing a null pointer.
template <class T, class Read>
int readInto(T* out, Read&& read) noexcept {
    if (out == nullptr) {
        return KSTR_NULL_POINTER;
    }
    return callEngine(KSTR_INTERNAL_ERROR, [&](core::AudioEngine& engine) {
        *out = read(engine);
        return KSTR_OK;
    });
}

}  // namespace kestrane::sdk
