#pragma once

#include "kestrane/json/Json.hpp"
#include "kestrane/services/analytics/SoundHit.hpp"

#include <string>

namespace kestrane {

// What the metrics service hands the analytics sender.
class IMetrics {
public:
    virtual ~IMetrics() = default;
    virtual void setAppVersion(const std::string& version) = 0;
    virtual bool hasAppVersion() const = 0;
    virtual void setUserIp() = 0;
    virtual void addEvent(const std::string& name, const nlohmann::json& properties) = 0;
    // As addEvent; the text is empty.
    virtual std::string trackEvent(const std::string& name, const nlohmann::json& properties) = 0;
    virtual void addSoundHit(const SoundHit& hit) = 0;
};

}  // namespace kestrane
