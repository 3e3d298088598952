#include "kestrane/services/errors/ErrorCode.hpp"

#include <array>

namespace kestrane::except {

std::string_view errorCodeName(ErrorCode code) {
    static constexpr std::array<std::string_view, 8> kNames{"ControlApiWebSocketServerInstance",
                                                            "ControlApiWebSocketServerListen",
                                                            "DataRequesterCallbackNotConfigured",
                                                            "WebSocketNoConnection",
                                                            "WebSocketSendingMessage",
                                                            "MalformedBusMessage",
                                                            "ImageFileConversion",
                                                            "CustomCollectionImage"};
    const auto index = static_cast<std::int32_t>(code);
    if (index < 0 || index >= static_cast<std::int32_t>(kNames.size()))
        return {};
    return kNames[static_cast<std::size_t>(index)];
}

}  // namespace kestrane::except
