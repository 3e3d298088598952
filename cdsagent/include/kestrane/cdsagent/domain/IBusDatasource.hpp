#pragma once

#include "kestrane/cdsagent/domain/CDSAMessage.hpp"

#include <exception>
#include <functional>

namespace kestrane::cdsa::domain::datasources {

// The agent's one endpoint on the bus.
class IBusDatasource {
public:
    virtual ~IBusDatasource() = default;
    virtual void setOnErrorCallback(std::function<void(const std::exception&)> callback) = 0;
    // Any thread. Sends the record as it is; false when it could not be sent (logged and reported).
    virtual bool sendRequest(const CDSAMessage& message) = 0;
    virtual void setOnDestroyCallback(std::function<void()> callback) = 0;
};

}  // namespace kestrane::cdsa::domain::datasources
