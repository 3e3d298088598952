#pragma once

#include "WebEngineProcess.hpp"

#include <gtest/gtest.h>

#include <memory>

// Qt's web engine frees some of its own objects through a base of another size (a fault of the library,
// not of ours), and AddressSanitizer would stop at the first. Each test program includes this header from its
// one source file.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

namespace kestrane::webtest {

// The whole test program shares one web engine process set-up.
class WebEngineTestApp : public ::testing::Environment {
public:
    void SetUp() override { process_ = std::make_unique<WebEngineProcess>(); }
    void TearDown() override { process_.reset(); }

private:
    std::unique_ptr<WebEngineProcess> process_;
};

inline const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WebEngineTestApp);

}  // namespace kestrane::webtest
