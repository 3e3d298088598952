// The About dialog: what it shows, and its one closed() per Ok click or frame close.
#include "kestrane/testing/VirtualDisplay.hpp"
#include "kestrane/windows/AboutDialog.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace kestrane {
namespace about_dialog_test {

// Gives the first child label whose text contains the part, or nullptr, so callers assert on the
// result before reading from it.
QLabel* labelWith(QWidget& dialog, const QString& part) {
    for (auto* label : dialog.findChildren<QLabel*>())
        if (label->text().contains(part))
            return label;
    return nullptr;
}

TEST(AboutDialog, ShowsItselfModalWithTheIconTheVersionsAndTheLicenceLink) {
    AboutDialog dialog;
    // The test never calls show(), so the constructor must have done it.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog.windowTitle(), "Kestrane");
    EXPECT_EQ(dialog.size(), QSize(300, 200));

    ASSERT_NE(labelWith(dialog, "FE"), nullptr);
    EXPECT_EQ(labelWith(dialog, "FE")->text(), "Kestrane\n0.4.96 (FE 6.89.2)");

    auto* link = labelWith(dialog, "3rd party licenses");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), QString("<a href=\"%1\">3rd party licenses</a>").arg(AboutDialog::kLicenseReportAddress));
    EXPECT_TRUE(link->openExternalLinks()) << "the report opens in the system browser";

    // Text labels have a null pixmap, which is how the loop tells the icon's label from the
    // others.
    const QLabel* icon = nullptr;
    for (auto* label : dialog.findChildren<QLabel*>())
        if (!label->pixmap().isNull())
            icon = label;
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->pixmap().size(), QSize(64, 64));
}

TEST(AboutDialog, OkAndTheFrameEachEmitClosedOnce) {
    AboutDialog dialog;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 20000));
    // Attached before the click, so the count covers both the button and the frame.
    QSignalSpy closed(&dialog, &AboutDialog::closed);
    auto* ok = dialog.findChild<QPushButton*>();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "Ok");
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
    // Ok emits the signal but leaves the window open, which lets the same dialog be closed again
    // below.
    EXPECT_TRUE(dialog.isVisible()) << "the owner deletes it on closed()";

    // close() sends the close event that the frame's button would, and the count goes from 1 to 2.
    EXPECT_TRUE(dialog.close());
    EXPECT_EQ(closed.count(), 2);
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace about_dialog_test
}  // namespace kestrane
