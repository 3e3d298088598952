#pragma once

#include <cstdint>
#include <string_view>

namespace kestrane::except {

// What went wrong in a desktop service; the name is part of every exception message.
enum class ErrorCode : std::int32_t {
    ControlApiWebSocketServerInstance = 0,
    ControlApiWebSocketServerListen = 1,
    DataRequesterCallbackNotConfigured = 2,
    WebSocketNoConnection = 3,
    WebSocketSendingMessage = 4,
    MalformedBusMessage = 5,
    ImageFileConversion = 6,
    CustomCollectionImage = 7,
};

// The enumerator's name; the empty text for a value outside the enumeration.
std::string_view errorCodeName(ErrorCode code);

}  // namespace kestrane::except
