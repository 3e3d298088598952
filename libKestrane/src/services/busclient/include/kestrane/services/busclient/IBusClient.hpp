#pragma once

#include "kestrane/json/Json.hpp"
#include "kestrane/rendeval/Message.hpp"

#include <QObject>

#include <cstdint>
#include <string>

namespace kestrane {

// A desktop service that acts on messages routed by the bus service and answers through it. Every client
// receives every routed message and acts only on the types it knows.
class IBusClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    // Never throws: a failing handler is reported and swallowed.
    virtual void processMessage(const std::string& messageType, const nlohmann::json& payload) = 0;

signals:
    void notifyFrontEnd(kestrane::rendeval::Message msg);
    // Published by the bus service; the Responses channel unless the caller names another.
    void notifyBus(std::string messageType, nlohmann::json payload, std::uint32_t channel = 5);
};

}  // namespace kestrane
