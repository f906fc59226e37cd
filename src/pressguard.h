#ifndef PRESSGUARD_H
#define PRESSGUARD_H

#include <QElapsedTimer>
#include <QObject>

QT_BEGIN_NAMESPACE
class QKeyEvent;
class QMouseEvent;
class QWidget;
QT_END_NAMESPACE

// Keeps key presses and clicks meant for another window from answering the
// window: installed on the application, it drops those that come too soon
// (pressguard.cpp says when that is). Releases and pointer motion pass.
class PressGuard : public QObject
{
    Q_OBJECT

public:
    explicit PressGuard(QWidget *window);

    // The time stamp of the last key or button press or release that reached
    // the window; 0 while none did. On X11 it is the X server's time of the
    // user's latest action on the window.
    ulong userTime() const { return lastPassed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool holdsKey(const QKeyEvent *event);
    bool holdsClick(const QMouseEvent *event);
    void holdKeysOff();

    QWidget *const window;
    QElapsedTimer clock;
    qint64 appeared = -1; // when the window first came up on the screen
    qint64 keysHeldUntil = 0;
    ulong lastHeldKey = 0; // the time stamp of the last key held back
    qint64 lastClick = -1;
    ulong lastClickStamp = 0;
    bool lastClickHeld = false;
    ulong lastPassed = 0;
};

#endif // PRESSGUARD_H
