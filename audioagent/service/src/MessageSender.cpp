#include "kestrane/audioagent/service/MessageSender.hpp"

#include "kestrane/audioagent/service/AgentMessage.hpp"
#include "kestrane/bus/Reactor.hpp"

namespace kestrane::audioagent {

bool MessageSender::send(agents::bus::Message message) {
    withSource(message, identity_());
    return reactor_.send(std::move(message));
}

}  // namespace kestrane::audioagent
