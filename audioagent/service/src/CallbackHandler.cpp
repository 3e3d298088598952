#include "kestrane/audioagent/service/CallbackHandler.hpp"

#include <spdlog/spdlog.h>

namespace kestrane::audioagent {

namespace {

class CommonMessageHandlerImpl final : public agents::bus::MessageHandlerBase {
public:
    CommonMessageHandlerImpl(agents::bus::MessageKey key, MessageCallback callback)
        : key_(std::move(key)), callback_(std::move(callback)) {}

    std::optional<agents::bus::Message> handle(const agents::bus::Message& message) override {
        return callback_(message);
    }
    agents::bus::MessageKey key() const override { return key_; }

private:
    agents::bus::MessageKey key_;
    MessageCallback callback_;
};

}  // namespace

bool registerCallbackHandler(agents::bus::IMessagesControllerImpl& controller, agents::bus::MessageKey key,
                             MessageCallback callback) {
    if (!callback) {
        spdlog::warn("Can't have nullptr as handleMsgCallback");
        return false;
    }
    return controller.registerHandler(std::make_unique<CommonMessageHandlerImpl>(std::move(key), std::move(callback)));
}

}  // namespace kestrane::audioagent
