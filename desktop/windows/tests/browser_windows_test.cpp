// The two development browser windows: made by type, untitled pages of the right size, shown and closed.
#include "kestrane/testing/VirtualDisplay.hpp"
#include "kestrane/windows/BrowserWindow.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

namespace kestrane {
namespace browser_windows_test {

// Names the window class by its meta-object, so one test body can create either class without
// mentioning it.
struct BrowserCase {
    const QMetaObject* type;
    const char* title;
};

class BrowserWindows : public ::testing::TestWithParam<BrowserCase> {};

TEST_P(BrowserWindows, AreMadeByTypeHiddenAndEmptyThenOpenAndClose) {
    // newInstance() gives nullptr unless the class has an invokable constructor that can be called
    // without arguments. The object has no parent, so the pointer owns it.
    std::unique_ptr<QObject> made(GetParam().type->newInstance());
    ASSERT_NE(made, nullptr) << "the type can be made from its meta-object";
    auto* window = qobject_cast<BrowserWindow*>(made.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), GetParam().title);
    EXPECT_EQ(window->size(), QSize(1000, 800));
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->view().url().isEmpty()) << "nothing is loaded";
    // QMargins() is zero on all four sides, without which the view could not match the window's
    // size below.
    EXPECT_EQ(window->layout()->contentsMargins(), QMargins());

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 30000));
    // Compared only once the window is exposed, because the layout sizes the view when the window
    // is shown.
    EXPECT_EQ(window->view().size(), window->size()) << "the view fills the window";
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Windows, BrowserWindows,
                         ::testing::Values(BrowserCase{&DevTools::staticMetaObject, "Developer Tools"},
                                           BrowserCase{&InternalBrowser::staticMetaObject, "QA Internal Browser"}));

}  // namespace browser_windows_test
}  // namespace kestrane
