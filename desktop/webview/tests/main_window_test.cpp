// The main window on a private display: it loads the front end only when asked, says when the page has
// loaded, shows the page's title bar, and acts on the page's hot areas.
#include "StandInBridge.hpp"
#include "WebEngineTestApp.hpp"

#include "kestrane/rendeval/FrontendOrigin.hpp"
#include "kestrane/webview/MainWindow.hpp"
#include "kestrane/webview/WebView.hpp"

#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <QWebEnginePage>

#include <nlohmann/json.hpp>

namespace kestrane {
namespace {

using webtest::processEventsUntil;

// The colours of the placeholder page: its title bar and its body.
const QColor kTitleBarColour(0x2b, 0x2e, 0x38);
const QColor kBodyColour(0x16, 0x18, 0x1d);

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() {
        QObject::connect(&window_, &MainWindow::frontendLoaded, [this] { ++loadedCount_; });
    }
    MainWindowSettings settings() {
        MainWindowSettings result;
        result.port = bridge_.port();
        result.browserCache = QString::fromStdString(scratch_.file("browserCache"));
        result.browserPersistentStorage = QString::fromStdString(scratch_.file("browserCache/persistent"));
        result.imageFolders = {QString::fromStdString(scratch_.file("userCache")),
                               QString::fromStdString(scratch_.file("cache"))};
        return result;
    }
    // Loads the front end and shows the window once it has loaded, as the application does.
    void loadAndShow() {
        window_.loadFrontend();
        ASSERT_TRUE(processEventsUntil([&] { return loadedCount_ == 1; }));
        window_.show();
        ASSERT_TRUE(processEventsUntil([&] { return window_.windowHandle()->isExposed(); }));
    }
    // A click as the engine's input widget receives it, at a global position.
    void click(QPoint global, Qt::MouseButton button = Qt::LeftButton,
               QEvent::Type type = QEvent::MouseButtonPress) {
        QWidget* input = window_.view()->focusProxy();
        const QPointF local = input->mapFromGlobal(QPointF(global));
        QMouseEvent press(type, local, QPointF(global), button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(input, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, QPointF(global), button, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(input, &release);
    }
    void moveTo(QPoint global) {
        QWidget* input = window_.view()->focusProxy();
        QMouseEvent move(QEvent::MouseMove, input->mapFromGlobal(QPointF(global)), QPointF(global), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(input, &move);
    }
    void settle(const QRect& geometry) {
        EXPECT_TRUE(processEventsUntil([&] { return window_.geometry() == geometry; }))
            << "at " << window_.geometry().x() << "," << window_.geometry().y() << " " << window_.width() << "x"
            << window_.height();
    }

    ScratchFolder scratch_;
    webtest::StandInBridge bridge_;
    MainWindow window_{settings()};
    int loadedCount_ = 0;
};

TEST_F(MainWindowTest, LoadsTheFrontEndOnlyWhenAskedAndSaysWhenItHasLoaded) {
    std::vector<int> progress;
    QObject::connect(&window_, &MainWindow::loadingProgress, [&](int value) { progress.push_back(value); });
    EXPECT_FALSE(window_.isFrontendLoaded());
    EXPECT_TRUE(window_.view()->url().isEmpty());

    window_.loadFrontend();
    EXPECT_FALSE(window_.isFrontendLoaded());
    EXPECT_FALSE(window_.isVisible());
    std::optional<int> progressWhenLoaded;
    QObject::connect(&window_, &MainWindow::frontendLoaded, [&] {
        if (!progress.empty())
            progressWhenLoaded = progress.back();
    });
    ASSERT_TRUE(processEventsUntil([&] { return loadedCount_ == 1; }));
    EXPECT_EQ(progressWhenLoaded, 100);
    EXPECT_TRUE(window_.isFrontendLoaded());
    EXPECT_FALSE(window_.isVisible());

    const QUrl url = window_.view()->url();
    EXPECT_EQ(url.scheme(), "ks");
    EXPECT_EQ(url.path(), "/index.html");
    EXPECT_TRUE(url.query().contains("boot=true"));
    EXPECT_EQ(url.fragment().toStdString(), "/h/" + std::to_string(bridge_.port()));
    EXPECT_EQ(window_.windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
    EXPECT_TRUE(window_.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(window_.size(), QSize(725, 816));
    EXPECT_EQ(window_.minimumSize(), QSize(725, 700));
}

TEST_F(MainWindowTest, ThePagesFirstMessageArrivesNatively) {
    loadAndShow();
    ASSERT_TRUE(processEventsUntil([&] { return !bridge_.messages().empty(); }));
    EXPECT_EQ(bridge_.origin().value_or("<none>").toStdString(), rendeval::kFrontendOrigin);
    const auto message = nlohmann::json::parse(bridge_.messages().front().toStdString());
    EXPECT_EQ(message["bridgeData"]["type"], "AppMessage");
    EXPECT_EQ(bridge_.messages().size(), 1u);
}

TEST_F(MainWindowTest, TheShownWindowDrawsThePagesTitleBar) {
    loadAndShow();
    QImage shot;
    // The page paints after it has loaded: wait for the frame that has it.
    const bool drawn = processEventsUntil([&] {
        shot = window_.grab().toImage();
        return !shot.isNull() && near(shot.pixelColor(200, 18), kTitleBarColour);
    });
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(drawn) << "title bar pixel " << shot.pixelColor(200, 18).name().toStdString();
    EXPECT_TRUE(near(shot.pixelColor(shot.width() / 2, shot.height() - 20), kBodyColour))
        << shot.pixelColor(shot.width() / 2, shot.height() - 20).name().toStdString();
    // The title bar ends at 36 px; below it the page's body.
    EXPECT_TRUE(near(shot.pixelColor(200, 37), kBodyColour)) << shot.pixelColor(200, 37).name().toStdString();
}

TEST_F(MainWindowTest, ReloadingRebuildsTheViewAndTellsThePageItIsNoFirstBoot) {
    loadAndShow();
    const WebView* first = window_.view();
    window_.reloadFrontend();
    EXPECT_NE(window_.view(), first);
    ASSERT_TRUE(processEventsUntil([&] { return loadedCount_ == 2; }));
    const QUrl url = window_.view()->url();
    EXPECT_TRUE(url.query().contains("boot=false"));
    EXPECT_EQ(url.fragment().toStdString(), "/h/" + std::to_string(bridge_.port()));
}

TEST_F(MainWindowTest, ChangeSizeStaysBetweenTheMinimumAndTheScreen) {
    loadAndShow();
    const QRect available = window_.screen()->availableGeometry();
    const QPoint centre = available.center();
    struct Case {
        int width;
        int height;
        QSize expected;
    };
    for (const Case& c : {Case{100, 100, {725, 700}}, Case{5000, 5000, available.size()},
                          Case{900, 750, {900, 750}}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        window_.changeSize(c.width, c.height);
        settle(QRect(QPoint(centre.x() - c.expected.width() / 2 + 1, centre.y() - c.expected.height() / 2),
                     c.expected));
    }
}

TEST_F(MainWindowTest, TheTitleBarsButtonsActOnTheWindow) {
    loadAndShow();
    window_.move(100, 50);
    ASSERT_TRUE(processEventsUntil([&] { return window_.frameGeometry().topLeft() == QPoint(100, 50); }));
    const QRect normal = window_.geometry();
    const QRect available = window_.screen()->availableGeometry();
    std::vector<bool> maximisedReports;
    QObject::connect(&window_, &MainWindow::notifyWindowMaximized,
                     [&](bool maximised) { maximisedReports.push_back(maximised); });
    // A place on the title bar, from the window's current right edge or left edge.
    const auto fromRight = [&](int offset) {
        return QPoint(window_.frameGeometry().right() - offset, window_.frameGeometry().top() + 20);
    };
    const auto onBar = [&] { return window_.frameGeometry().topLeft() + QPoint(300, 20); };

    click(fromRight(34), Qt::RightButton);  // the right button does nothing natively
    EXPECT_TRUE(maximisedReports.empty());

    click(fromRight(34));  // maximise, then restore
    settle(available);
    EXPECT_TRUE(window_.view()->isMaximized());
    click(fromRight(34));
    settle(normal);
    EXPECT_FALSE(window_.view()->isMaximized());

    click(onBar(), Qt::LeftButton, QEvent::MouseButtonDblClick);  // a double click on the bar as well
    settle(available);
    click(onBar(), Qt::LeftButton, QEvent::MouseButtonDblClick);
    settle(normal);
    EXPECT_EQ(maximisedReports, (std::vector<bool>{true, false, true, false}));

    click(fromRight(20));  // close: hidden, not quit, and the request is used up
    EXPECT_FALSE(window_.isVisible());
    EXPECT_FALSE(window_.view()->closeRequested());
}

TEST_F(MainWindowTest, DraggingTheTitleBarMovesTheWindow) {
    loadAndShow();
    window_.move(100, 50);
    ASSERT_TRUE(processEventsUntil([&] { return window_.frameGeometry().topLeft() == QPoint(100, 50); }));
    QWidget* input = window_.view()->focusProxy();
    const QPoint start(400, 60);
    QMouseEvent press(QEvent::MouseButtonPress, input->mapFromGlobal(QPointF(start)), QPointF(start), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(input, &press);
    moveTo({430, 80});
    EXPECT_TRUE(processEventsUntil([&] { return window_.frameGeometry().topLeft() == QPoint(130, 70); }))
        << window_.frameGeometry().x() << "," << window_.frameGeometry().y();
}

TEST_F(MainWindowTest, TheOptionsButtonOpensTheMenuBesideIt) {
    loadAndShow();
    std::optional<QPoint> menuAt;
    QObject::connect(window_.view(), &WebView::showOptionsMenu, [&](QPoint position) { menuAt = position; });
    // The menu runs modally: close it as soon as it is up.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    closer.start(20);
    const QPoint topLeft = window_.frameGeometry().topLeft();
    click(topLeft + QPoint(44, 10));
    ASSERT_TRUE(menuAt.has_value());
    EXPECT_EQ(*menuAt, topLeft + QPoint(32, 18));
}

}  // namespace
}  // namespace kestrane
