/*
 * Paints a frameless splash picture with a status line and a progress bar, and fades the window
 * out on request. The bar keeps no value of its own: its fill is the current value of
 * progressAnimation_, which setProgress aims at a new target. The end of each step calls
 * setProgress again, so after a first report the bar creeps on by itself until it reaches 1. A
 * timer changes the status line independently of the bar. fadeOutLater runs a second animation on
 * the opacity, which ends by hiding the window and emitting finishedFadingOut.
 */
#include "kestrane/windows/SplashScreenWindow.hpp"

#include "kestrane/windows/SplashMessages.hpp"

#include <QFontDatabase>
#include <QPainter>
#include <QTimer>
#include <QTimerEvent>

namespace kestrane {

namespace {

constexpr int kWidth = 366;
constexpr int kHeight = 172;
constexpr int kStepMilliseconds = 560;
constexpr int kFinalStepMilliseconds = 260;
constexpr int kFadeMilliseconds = 380;
constexpr int kFadeDelayMilliseconds = 600;
constexpr int kMessageMilliseconds = 1800;
constexpr float kCreepStep = 0.04F;
constexpr QPoint kTextBaseline{160, 84};
constexpr QRectF kBarArea{160, 100, 160, 2};

QString displayFontFamily() {
    // The lambda runs on the first call only, so the font is registered once however many windows
    // are made. A font that fails to load has no families and gives an empty name.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/DisplayFont.ttf"));
        const auto families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

}  // namespace

SplashScreenWindow::SplashScreenWindow()
    : background_(QStringLiteral(":/assets/SplashScreenBackground.png")),
      font_(displayFontFamily(), 14, -1, false),
      textPen_(QColor(0xAD, 0xAE, 0xB1)),
      barBrush_(QColor(0x00, 0xFF, 0xF6), Qt::SolidPattern) {
    resize(kWidth, kHeight);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);

    progressAnimation_.setDuration(kStepMilliseconds);
    progressAnimation_.setEasingCurve(QEasingCurve::InOutQuart);
    // Nothing is started here, so the bar stays at 0 and does not creep before the first
    // setProgress.
    progressAnimation_.setStartValue(0.0F);
    connectProgressHandlers();

    fadeAnimation_.setDuration(kFadeMilliseconds);
    fadeAnimation_.setEasingCurve(QEasingCurve::InOutQuart);
    fadeAnimation_.setStartValue(1.0);
    fadeAnimation_.setEndValue(0.0);

    message_ = SplashMessages::shared().next();
    messageTimer_ = startTimer(kMessageMilliseconds);
}

SplashScreenWindow::~SplashScreenWindow() = default;

float SplashScreenWindow::progress() const { return progressAnimation_.currentValue().toFloat(); }

void SplashScreenWindow::setProgress(float value) {
    const float current = progress();
    // A full bar is final. This also ends the chain of creeping steps, since advanceProgress comes
    // through here.
    if (current >= 1.0F)
        return;
    if (value >= 1.0F) {
        progressAnimation_.setDuration(kFinalStepMilliseconds);
        value = 1.0F;
    }
    // The end handler must not see this stop as the end of a step.
    disconnectProgressHandlers();
    progressAnimation_.stop();
    // Starting from the value on screen keeps the bar from jumping when a report arrives in the
    // middle of a step.
    progressAnimation_.setStartValue(current);
    progressAnimation_.setEndValue(value);
    connectProgressHandlers();
    progressAnimation_.start();
}

void SplashScreenWindow::connectProgressHandlers() {
    repaintConnection_ = connect(&progressAnimation_, &QVariantAnimation::valueChanged, this,
                                 [this] { update(); });
    endConnection_ = connect(&progressAnimation_, &QVariantAnimation::finished, this,
                             &SplashScreenWindow::advanceProgress);
}

void SplashScreenWindow::disconnectProgressHandlers() {
    disconnect(repaintConnection_);
    disconnect(endConnection_);
}

void SplashScreenWindow::advanceProgress() { setProgress(progress() + kCreepStep); }

void SplashScreenWindow::fadeOutLater() {
    // With this window as the context object, the call is dropped if the window is destroyed
    // during the delay.
    QTimer::singleShot(kFadeDelayMilliseconds, this, &SplashScreenWindow::startFading);
}

void SplashScreenWindow::startFading() {
    connect(&fadeAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setWindowOpacity(value.toDouble()); });
    connect(&fadeAnimation_, &QVariantAnimation::finished, this, [this] {
        // Hidden first, so a listener to the signal finds the window already gone from the screen.
        hide();
        emit finishedFadingOut();
    });
    fadeAnimation_.start();
}

void SplashScreenWindow::timerEvent(QTimerEvent* event) {
    if (event->timerId() != messageTimer_) {
        QWidget::timerEvent(event);
        return;
    }
    message_ = SplashMessages::shared().next();
    update();
}

void SplashScreenWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(rect(), background_);
    painter.setPen(textPen_);
    painter.setFont(font_);
    painter.drawText(kTextBaseline, message_);
    QRectF bar = kBarArea;
    // At progress 0.5 the fill is 80 of the 160 pixels.
    bar.setWidth(kBarArea.width() * static_cast<double>(progress()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(barBrush_);
    painter.drawRoundedRect(bar, 1, 1);
}

}  // namespace kestrane
