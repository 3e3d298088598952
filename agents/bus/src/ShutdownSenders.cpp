#include "kestrane/bus/ShutdownSenders.hpp"

#include "kestrane/bus/BusNames.hpp"
#include "kestrane/bus/PayloadMembers.hpp"
#include "kestrane/bus/SourceType.hpp"

#include <algorithm>

namespace kestrane::agents::bus {

void ShutdownSenders::observe(const Message& message) {
    if (message.header.channel != toNumber(Channel::Init))
        return;
    const std::string type = textMember(message.payload, names::kType);
    if (type == names::kInitComplete && message.header.sourceId == 0 &&
        textMember(message.payload, names::kSourceType) == sourceTypeName(SourceType::UI)) {
        std::lock_guard lock(mutex_);
        if (pendingDesktopHandshakes_.size() == kMaxPendingHandshakes)
            pendingDesktopHandshakes_.pop_front();
        pendingDesktopHandshakes_.push_back(textMember(message.payload, names::kId));
        return;
    }
    if (type != names::kInitAck || message.header.sourceId != kBrokerSourceId)
        return;
    const auto object = message.payload.find(names::kObject);
    if (object == message.payload.end() || !object->is_object())
        return;
    const auto assigned = object->find(names::kSourceId);
    if (assigned == object->end() || !assigned->is_number_unsigned() || assigned->get<std::uint64_t>() > UINT32_MAX)
        return;
    const std::string requestId = textMember(message.payload, names::kId);
    std::lock_guard lock(mutex_);
    const auto pending = std::find(pendingDesktopHandshakes_.begin(), pendingDesktopHandshakes_.end(), requestId);
    if (pending == pendingDesktopHandshakes_.end())
        return;
    pendingDesktopHandshakes_.erase(pending);
    addDesktopLocked(assigned->get<std::uint32_t>());
}

void ShutdownSenders::addDesktop(std::uint32_t sourceId) {
    std::lock_guard lock(mutex_);
    addDesktopLocked(sourceId);
}

bool ShutdownSenders::accepts(std::uint32_t sourceId) const {
    if (sourceId == kBrokerSourceId)
        return true;
    std::lock_guard lock(mutex_);
    return std::find(desktopIds_.begin(), desktopIds_.end(), sourceId) != desktopIds_.end();
}

void ShutdownSenders::addDesktopLocked(std::uint32_t sourceId) {
    if (sourceId == 0 || std::find(desktopIds_.begin(), desktopIds_.end(), sourceId) != desktopIds_.end())
        return;
    if (desktopIds_.size() == kMaxDesktopIds)
        desktopIds_.pop_front();
    desktopIds_.push_back(sourceId);
}

}  // namespace kestrane::agents::bus
