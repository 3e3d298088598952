#pragma once

#include "kestrane/json/Json.hpp"

#include <exception>
#include <string>

// What a family's configuration step makes of a document: "accepted", or the message it refused it with.
template <class Record>
std::string configFailure(const nlohmann::json& document) {
    Record config;
    try {
        copyOnnxConfig(document, config);
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "accepted";
}

// The message form of the configuration readers' refusals.
inline std::string parseError(const std::string& text) { return "class kestrane::error::KsParseError: " + text + "\n"; }
