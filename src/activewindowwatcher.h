#ifndef ACTIVEWINDOWWATCHER_H
#define ACTIVEWINDOWWATCHER_H

#include <QAbstractNativeEventFilter>
#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QEventLoop;
QT_END_NAMESPACE

// Watches the X11 window manager's active window (the root window's
// _NET_ACTIVE_WINDOW): waitForChange() gives the X server's time of its
// first change from the moment the watcher was made on.
class ActiveWindowWatcher : public QAbstractNativeEventFilter
{
public:
    ActiveWindowWatcher();
    ~ActiveWindowWatcher() override;
    Q_DISABLE_COPY(ActiveWindowWatcher)

    // The X server's time of the change, once the window manager has made
    // one; when it has made none within timeout milliseconds, the time then.
    // 0 where there is no X server.
    ulong waitForChange(int timeout);

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
#else
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;
#endif

private:
    quint32 atom = 0;
    quint32 since = 0;
    ulong changed = 0;
    QEventLoop *loop = nullptr;
};

#endif // ACTIVEWINDOWWATCHER_H
