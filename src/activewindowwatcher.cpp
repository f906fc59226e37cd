#include "activewindowwatcher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <qpa/qplatformnativeinterface.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {
QPlatformNativeInterface *native()
{
    return QGuiApplication::platformNativeInterface();
}

// The X server's time now, by a round trip (as QX11Info::getTimestamp()).
quint32 serverTime()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (native() == nullptr || screen == nullptr)
        return 0;
    return quint32(reinterpret_cast<quintptr>(native()->nativeResourceForScreen("gettimestamp", screen)));
}

// Whether the X server's time a comes before b, across its wrap-around.
bool before(quint32 a, quint32 b)
{
    return qint32(a - b) < 0;
}
} // namespace

ActiveWindowWatcher::ActiveWindowWatcher()
{
    auto *connection = native() == nullptr
        ? nullptr
        : static_cast<xcb_connection_t *>(native()->nativeResourceForIntegration("connection"));
    if (connection == nullptr)
        return;
    const char name[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (reply == nullptr)
        return;
    atom = reply->atom;
    std::free(reply);
    // The round trip also brings in every event from before: a change made
    // earlier, though Qt has not handled it yet, is no change from now on.
    since = serverTime();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

ActiveWindowWatcher::~ActiveWindowWatcher()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

ulong ActiveWindowWatcher::waitForChange(int timeout)
{
    if (atom == 0 || since == 0)
        return serverTime();
    if (changed == 0) {
        QEventLoop waiting;
        loop = &waiting;
        QTimer::singleShot(timeout, &waiting, &QEventLoop::quit);
        waiting.exec(QEventLoop::ExcludeUserInputEvents);
        loop = nullptr;
    }
    return changed != 0 ? changed : serverTime();
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
bool ActiveWindowWatcher::nativeEventFilter(const QByteArray &eventType, void *message, qintptr * /*result*/)
#else
bool ActiveWindowWatcher::nativeEventFilter(const QByteArray &eventType, void *message, long * /*result*/)
#endif
{
    if (changed != 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const int sentBySendEvent = 0x80; // the response type's flag
    if ((event->response_type & ~sentBySendEvent) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *property = static_cast<const xcb_property_notify_event_t *>(message);
    if (property->atom != atom || before(property->time, since))
        return false;
    changed = property->time;
    if (loop != nullptr)
        loop->quit();
    return false;
}
