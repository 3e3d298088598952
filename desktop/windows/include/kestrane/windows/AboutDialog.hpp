#pragma once

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace kestrane {

// The product icon, the application and front-end versions and a link to the third-party licence report,
// which opens in the system browser. Application-modal; shows itself when built.
class AboutDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kLicenseReportAddress = "https://kestrane.net/legal/third-party-licenses";

    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    // "Kestrane", a line break, then the application version and the front end's in parentheses.
    static const QString& versionLine();

signals:
    // "Ok" clicked, or the dialog closed by its frame: the owner deletes it.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QVBoxLayout* layout_;
    QLabel* iconLabel_;
    QLabel* versionLabel_;
    QLabel* licensesLabel_;
    QPushButton* okButton_;
};

}  // namespace kestrane
