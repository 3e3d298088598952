#include "kestrane/services/power/QtLocaleHelper.hpp"

#include <QGuiApplication>
#include <QInputMethod>
#include <QLocale>

namespace kestrane {

std::optional<std::string> QtLocaleHelper::keyboardLayout() const {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return std::nullopt;
    }
    const QInputMethod* method = QGuiApplication::inputMethod();
    if (method == nullptr) {
        return std::nullopt;
    }
    return method->locale().name().toStdString();
}

std::string QtLocaleHelper::osLanguage() const { return QLocale::system().name().toStdString(); }

}  // namespace kestrane
