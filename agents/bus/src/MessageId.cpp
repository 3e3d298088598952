#include "kestrane/bus/MessageId.hpp"

namespace kestrane::agents::bus {

MessageId MessageId::fromText(std::string_view text) {
    const Uuid uuid = Uuid::fromText(text);
    return uuid.isNil() ? MessageId{} : MessageId(uuid, text);
}

}  // namespace kestrane::agents::bus
