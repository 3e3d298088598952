#pragma once

#include "kestrane/cdsagent/domain/CDSAMessage.hpp"
#include "kestrane/json/Json.hpp"

#include <cstdint>
#include <string>
#include <vector>

// What handlers use to answer: raw data parts with their CRC-32, and error replies on Responses.
namespace kestrane::cdsa::domain {

// Appends the bytes as the next raw data part, declared with their CRC-32; returns its index.
std::uint64_t attachRawData(CDSAMessage& message, std::vector<std::uint8_t> bytes);
// The same, and writes the index as "rawDataIndex" of the given object.
std::uint64_t attachRawDataIndexed(nlohmann::json& object, CDSAMessage& message, std::vector<std::uint8_t> bytes);

// A reply on Responses carrying the error {code, description}, sent through the bus datasource.
void replyWithError(const CDSAMessage& request, std::int32_t code, std::string description);
void replyWithErrorAndObject(const CDSAMessage& request, std::int32_t code, std::string description,
                             nlohmann::json object);

// Whether the content service's answer names its "limit_reached" case (exact, case-sensitive).
bool isLimitReached(std::string_view text);

}  // namespace kestrane::cdsa::domain
