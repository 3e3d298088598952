#pragma once

#include "WebEngineProcess.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

// Qt's web engine frees some of its own objects through a base of another size (a fault of the library,
// not of ours), and AddressSanitizer would stop at the first. Each test program includes this header from its
// one source file.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

namespace kestrane::webtest {

// The shared windows environment makes the program's one application on a private display; before it, the
// schemes are registered as the program does, the user's folders are replaced by a scratch folder and there is
// no session bus (D-Bus would fork a launcher from this threaded process, and under AddressSanitizer the
// child can hang for good).
inline const bool kWebEnginePrepared = [] {
    static ScratchFolder home;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.file("no-bus")).c_str(), 1);
    ::setenv("XDG_CACHE_HOME", home.file("cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", home.file("data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home.file("config").c_str(), 1);
    UrlSchemeHandler::registerSchemes();
    return true;
}();

}  // namespace kestrane::webtest
