#pragma once

namespace kestrane {

// Leads the user to a newer build once the update check found one.
class AutoUpdater {
public:
    virtual ~AutoUpdater() = default;
    virtual void checkForUpdates() = 0;
    virtual void setAutomaticCheckForUpdates(bool enabled) = 0;
    virtual bool getAutomaticCheckForUpdates() = 0;
};

}  // namespace kestrane
