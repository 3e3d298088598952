#pragma once

#include <QBrush>
#include <QFont>
#include <QPen>
#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

namespace kestrane {

// The small frameless window that covers start-up: a picture, a status line that changes every 1.8 s and a
// thin bar that creeps forward by itself and jumps to the progress reported. Once full it never moves again.
class SplashScreenWindow : public QWidget {
    Q_OBJECT
public:
    // Not shown: the application object shows and raises it.
    SplashScreenWindow();
    ~SplashScreenWindow() override;

    // Animates the bar from where it is to `value`; 1 or more runs it quickly to full.
    void setProgress(float value);
    // 600 ms from now the window fades out, hides and emits finishedFadingOut().
    void fadeOutLater();

    float progress() const;
    const QString& message() const { return message_; }

signals:
    void finishedFadingOut();

protected:
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void connectProgressHandlers();
    void disconnectProgressHandlers();
    void advanceProgress();
    void startFading();

    QString message_;
    QPixmap background_;
    QFont font_;
    QPen textPen_;
    QBrush barBrush_;
    QVariantAnimation progressAnimation_;
    QVariantAnimation fadeAnimation_;
    int messageTimer_ = 0;
    QMetaObject::Connection repaintConnection_;
    QMetaObject::Connection endConnection_;
};

}  // namespace kestrane
