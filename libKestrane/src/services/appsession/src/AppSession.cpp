#include "kestrane/services/appsession/AppSession.hpp"

#include "kestrane/bus/CrashReporter.hpp"

#include <mutex>

namespace kestrane {

AppSession& AppSession::instance() {
    static AppSession session;
    return session;
}

std::string AppSession::userId() const {
    std::shared_lock lock(mutex_);
    return userId_;
}

void AppSession::setUserId(const std::string& id) {
    std::unique_lock lock(mutex_);
    if (id == userId_)
        return;
    agents::bus::CrashReporter::setUserId(id);
    userId_ = id;
}

}  // namespace kestrane
