#pragma once

namespace kestrane::agents::bus {

// The bus hub as the broker holds it: destroying it stops forwarding and frees its ports.
class IProxyBrokerImpl {
public:
    virtual ~IProxyBrokerImpl() = default;
    // Starts forwarding on a thread of its own and returns at once; called once per object.
    virtual void start() = 0;
};

}  // namespace kestrane::agents::bus
