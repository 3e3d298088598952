// The main window on a private display: it loads the front end only when asked, says when the page has
// loaded, shows the page's title bar, and acts on the page's hot areas.
#include "PageLoad.hpp"
#include "StandInBridge.hpp"

#include "kestrane/json/Json.hpp"
#include "kestrane/rendeval/FrontendOrigin.hpp"
#include "kestrane/webview/MainWindow.hpp"
#include "kestrane/webview/WebView.hpp"

#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>
#include <QWebEnginePage>

#include <algorithm>
#include <set>

namespace kestrane {
namespace {

using webtest::processEventsUntil;

// The colours of the page's styles: its title bar and voice column, the line under the bar, and its body.
const QColor kPanelColour(0x21, 0x23, 0x2a);
const QColor kLineColour(0x38, 0x3b, 0x48);
const QColor kBodyColour(0x16, 0x18, 0x1d);

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

// Pixels of the area that are clearly not of the background colour: text and symbols drawn on it.
int pixelsUnlike(const QImage& image, const QRect& area, QColor background) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += near(image.pixelColor(x, y), background) ? 0 : 1;
    return count;
}

// The types of the messages of one kind ("BusMessage", "AppMessage") that the page sent.
std::multiset<std::string> typesSent(const webtest::StandInBridge& bridge, const std::string& kind) {
    std::multiset<std::string> types;
    for (const QString& text : bridge.messages()) {
        const auto message = nlohmann::json::parse(text.toStdString());
        if (message["bridgeData"]["type"] == kind)
            types.insert(message["bridgeData"]["data"]["type"].get<std::string>());
    }
    return types;
}

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() {
        QObject::connect(&window_, &MainWindow::frontendLoaded, [this] { ++loadedCount_; });
    }
    MainWindowSettings settings() {
        MainWindowSettings result;
        result.port = bridge_.port();
        result.bridgeKey = QString::fromLatin1(webtest::StandInBridge::kKey);
        result.browserCache = QString::fromStdString(scratch_.file("browserCache"));
        result.browserPersistentStorage = QString::fromStdString(scratch_.file("browserCache/persistent"));
        result.imageFolders = {QString::fromStdString(scratch_.file("userCache")),
                               QString::fromStdString(scratch_.file("cache"))};
        return result;
    }
    std::string expectedRoute() const {
        return "/h/" + std::to_string(bridge_.port()) + "/" + webtest::StandInBridge::kKey;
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
    EXPECT_EQ(url.fragment().toStdString(), expectedRoute());
    EXPECT_EQ(window_.windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
    EXPECT_TRUE(window_.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(window_.size(), QSize(725, 816));
    EXPECT_EQ(window_.minimumSize(), QSize(725, 700));
}

// The page in the window reaches the bridge: it asks for its lists as it connects, and a click on its Sign in
// button arrives as the page's own message.
TEST_F(MainWindowTest, ThePageAsksForItsListsAndItsButtonsReachTheBridge) {
    loadAndShow();
    // The lists among what the page asks as it connects (it also asks the states it shows).
    const std::multiset<std::string> lists = {"GetAllResources", "getAudioDevices", "getVoiceParameters",
                                              "GetVolumeGain",   "GetVolumeGain",   "GetVolumeGain",
                                              "GetVolumeGain"};
    EXPECT_TRUE(processEventsUntil([&] {
        const std::multiset<std::string> sent = typesSent(bridge_, "BusMessage");
        return std::includes(sent.begin(), sent.end(), lists.begin(), lists.end());
    })) << bridge_.messages().size() << " messages";
    EXPECT_EQ(bridge_.origin().value_or("<none>").toStdString(), rendeval::kFrontendOrigin);
    EXPECT_EQ(bridge_.path().value_or("<none>").toStdString(), std::string("/") + webtest::StandInBridge::kKey);
    EXPECT_EQ(typesSent(bridge_, "AppMessage").count("openLoginURL"), 0U);

    // The button's centre in the page's pixels, which are the window's: the page is not zoomed.
    const QStringList centre =
        webtest::evaluate(*window_.view()->page(),
                          QStringLiteral("(() => { const box = document.getElementById('sign-in')"
                                         ".getBoundingClientRect(); return `${Math.round(box.x + box.width / 2)},"
                                         "${Math.round(box.y + box.height / 2)}`; })()"))
            .split(QLatin1Char(','));
    ASSERT_EQ(centre.size(), 2);
    click(window_.view()->mapToGlobal(QPoint(centre[0].toInt(), centre[1].toInt())));
    EXPECT_TRUE(processEventsUntil([&] { return typesSent(bridge_, "AppMessage").count("openLoginURL") == 1; }));
}

// What the display shows where the window is: the page, styled, with its title bar and its text.
TEST_F(MainWindowTest, TheShownWindowShowsThePageWithItsTitleBar) {
    loadAndShow();
    QImage shot;
    const auto grabScreen = [&] {
        const QRect frame = window_.frameGeometry();
        shot = window_.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    };
    // The page paints after it has loaded: wait for the frame that has its styles.
    const bool styled = processEventsUntil([&] {
        grabScreen();
        return near(shot.pixelColor(300, 18), kPanelColour) && near(shot.pixelColor(600, 45), kBodyColour);
    });
    ASSERT_EQ(shot.size(), QSize(725, 816));
    EXPECT_TRUE(styled) << "title bar " << shot.pixelColor(300, 18).name().toStdString() << ", body "
                        << shot.pixelColor(600, 45).name().toStdString();
    // The bar is 36 px high, its last row the line above the page's columns.
    EXPECT_TRUE(near(shot.pixelColor(300, 35), kLineColour)) << shot.pixelColor(300, 35).name().toStdString();
    EXPECT_TRUE(near(shot.pixelColor(10, 400), kPanelColour)) << shot.pixelColor(10, 400).name().toStdString();
    // Text is drawn: the title on the bar, the window buttons' symbols, the headings of the voices and of the
    // voice settings.
    EXPECT_GT(pixelsUnlike(shot, QRect(56, 8, 80, 20), kPanelColour), 20);
    EXPECT_GT(pixelsUnlike(shot, QRect(643, 6, 72, 24), kPanelColour), 20);
    EXPECT_GT(pixelsUnlike(shot, QRect(12, 50, 200, 24), kPanelColour), 20);
    EXPECT_GT(pixelsUnlike(shot, QRect(240, 50, 300, 24), kBodyColour), 20);
}

TEST_F(MainWindowTest, ReloadingRebuildsTheViewAndTellsThePageItIsNoFirstBoot) {
    loadAndShow();
    const WebView* first = window_.view();
    window_.reloadFrontend();
    EXPECT_NE(window_.view(), first);
    ASSERT_TRUE(processEventsUntil([&] { return loadedCount_ == 2; }));
    const QUrl url = window_.view()->url();
    EXPECT_TRUE(url.query().contains("boot=false"));
    EXPECT_EQ(url.fragment().toStdString(), expectedRoute());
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

    // Close: not quit, and the request is used up; hidden where a tray can bring the window back, else
    // minimised.
    click(fromRight(20));
    if (QSystemTrayIcon::isSystemTrayAvailable())
        EXPECT_FALSE(window_.isVisible());
    else
        EXPECT_TRUE(processEventsUntil([&] { return window_.isMinimized(); }));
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
