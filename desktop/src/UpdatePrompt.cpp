/*
 * Tells the user about a newer version or an error, in a message box or, when headless, in the log
 * and on stderr. Both methods block while their box is open.
 */
#include "kestrane/desktop/UpdatePrompt.hpp"

#include "kestrane/desktop/AppIdentity.hpp"

#include <QMessageBox>
#include <QPushButton>

#include <spdlog/spdlog.h>

#include <cstdio>

namespace kestrane {

namespace {

void tellWithoutWindows(const QString& text) {
    spdlog::warn("{}", text.toStdString());
    std::fprintf(stderr, "%s\n", text.toStdString().c_str());
}

QString title() { return QString::fromUtf8(desktop::kDisplayName.data(), desktop::kDisplayName.size()); }

}  // namespace

IUpdatePrompt::Answer UpdatePrompt::offerUpdate(const QString& downloadUrl) {
    const QString text = QStringLiteral("A newer version of Kestrane is available. Please install it with your "
                                        "distribution's package manager or get it from %1")
                             .arg(downloadUrl);
    if (headless_) {
        // Nobody can choose here, so the answer is Close and the download page is not opened.
        tellWithoutWindows(text);
        return Answer::Close;
    }
    QMessageBox box(QMessageBox::Information, title(), text);
    // Plain text keeps the box from reading markup in the inserted address.
    box.setTextFormat(Qt::PlainText);
    QPushButton* open = box.addButton(QStringLiteral("Open download page"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Close);
    box.exec();
    // Only the download button opens the page; leaving the box in another way counts as Close.
    return box.clickedButton() == open ? Answer::OpenDownloadPage : Answer::Close;
}

void UpdatePrompt::showError(const QString& message) {
    if (headless_) {
        tellWithoutWindows(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, title(), message);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace kestrane
