/*
 * Builds the about box completely in its constructor, which ends by showing it. Both the button
 * and the window frame lead to the `closed` signal, on which the owner is expected to act; the
 * dialog never deletes itself.
 */
#include "kestrane/windows/AboutDialog.hpp"

#include "kestrane/windows/ProductVersions.hpp"

#include <QCloseEvent>
#include <QIcon>
#include <QPixmap>

namespace kestrane {

namespace {

constexpr auto kIconResource = ":/icons/Kestrane/Icon-256.png";

// A string_view need not end in a zero byte, so its length is passed along.
QString versionText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

const QString& AboutDialog::versionLine() {
    // Built on the first call and reused; the second line reads "0.4.96 (FE 6.89.2)".
    static const QString line = QStringLiteral("Kestrane\n%1 (FE %2)")
                                    .arg(versionText(desktop::kApplicationVersion), versionText(desktop::kFrontendVersion));
    return line;
}

AboutDialog::AboutDialog(QWidget* parent)
    : QWidget(parent),
      layout_(new QVBoxLayout()),
      iconLabel_(new QLabel()),
      versionLabel_(new QLabel()),
      licensesLabel_(new QLabel()),
      okButton_(new QPushButton(QStringLiteral("Ok"))) {
    setFixedSize(300, 200);
    // Installed before the widgets are added, so each addWidget makes the dialog their parent and
    // they are deleted with it.
    setLayout(layout_);

    iconLabel_->setPixmap(QPixmap(QString::fromUtf8(kIconResource))
                              .scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    layout_->addWidget(iconLabel_, 0, Qt::AlignHCenter);

    versionLabel_->setText(versionLine());
    versionLabel_->setAlignment(Qt::AlignHCenter);
    layout_->addWidget(versionLabel_, 0, Qt::AlignHCenter);

    licensesLabel_->setText(
        QStringLiteral("<a href=\"%1\">3rd party licenses</a>").arg(QString::fromUtf8(kLicenseReportAddress)));
    licensesLabel_->setTextFormat(Qt::RichText);
    licensesLabel_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    licensesLabel_->setOpenExternalLinks(true);
    layout_->addWidget(licensesLabel_, 0, Qt::AlignHCenter);

    layout_->addWidget(okButton_);
    // The click only emits the signal; the window stays open until the owner removes it.
    connect(okButton_, &QPushButton::clicked, this, &AboutDialog::closed);

    setWindowFlags(Qt::Dialog);
    setWindowModality(Qt::ApplicationModal);
    setWindowIcon(QIcon(QString::fromUtf8(kIconResource)));
    setWindowTitle(QStringLiteral("Kestrane"));
    show();
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::closeEvent(QCloseEvent* event) {
    emit closed();
    event->accept();
}

}  // namespace kestrane
