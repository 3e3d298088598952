#pragma once

#include <QObject>
#include <QString>

#include <string_view>

namespace kestrane {

// One update check per call, answered before the call returns by exactly one of the three signals.
class IUpdater : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void checkUpdate(std::string_view appVersion) = 0;

signals:
    // `url`: where the user gets the new build.
    void updateAvailable(QString url);
    void updateNotAvailable();
    void updateCantBeChecked(QString message);
};

}  // namespace kestrane
