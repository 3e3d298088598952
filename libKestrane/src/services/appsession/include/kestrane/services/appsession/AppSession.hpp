#pragma once

#include "kestrane/json/Json.hpp"

#include <shared_mutex>
#include <string>

namespace kestrane {

// The process-wide record of who uses the application and on which audio devices. The user id may be read
// from any thread; the devices information is written and read on the main thread only.
class AppSession {
public:
    static AppSession& instance();

    std::string userId() const;
    // A new id (and only a new one) also becomes the crash reports' user.
    void setUserId(const std::string& id);

    const nlohmann::json& devicesInfo() const { return devicesInfo_; }
    void setDevicesInfo(const nlohmann::json& devices) { devicesInfo_ = devices; }

private:
    AppSession() = default;

    mutable std::shared_mutex mutex_;
    std::string userId_;
    nlohmann::json devicesInfo_;
};

}  // namespace kestrane
