#pragma once

#include <string_view>

// The texts of the bus protocol that writers and readers must agree on: envelope keys and the
// message types the bus library itself sends or answers.
namespace kestrane::agents::bus::names {

inline constexpr std::string_view kType = "type";
inline constexpr std::string_view kId = "id";
inline constexpr std::string_view kObject = "object";
inline constexpr std::string_view kError = "error";
inline constexpr std::string_view kSourceId = "sourceId";
inline constexpr std::string_view kSourceUuid = "sourceUuid";
inline constexpr std::string_view kSourceType = "sourceType";
inline constexpr std::string_view kSourceVersion = "sourceVersion";
inline constexpr std::string_view kSources = "sources";
inline constexpr std::string_view kRawDataInfo = "rawDataInfo";
inline constexpr std::string_view kRawDataIndex = "index";
inline constexpr std::string_view kRawDataSize = "size";
inline constexpr std::string_view kReason = "reason";

inline constexpr std::string_view kInitComplete = "InitComplete";
inline constexpr std::string_view kInitAck = "InitAck";
inline constexpr std::string_view kGetInitializedAgents = "GetInitializedAgents";
inline constexpr std::string_view kShutdown = "Shutdown";

}  // namespace kestrane::agents::bus::names
