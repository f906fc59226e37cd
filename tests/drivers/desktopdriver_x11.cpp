#include "desktopdriver.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace DesktopDriver;

namespace {

bool xdotool(const QString &command, QByteArray *output = nullptr)
{
    return runTool(QStringLiteral("xdotool"), command.split(QLatin1Char(' ')), output);
}

// An X server with a window manager (scripts/desktops/with-x11.sh names it in
// UPDATE_NOTICE_X11_WM), driven with xdotool and wmctrl.
class X11Desktop : public Desktop
{
public:
    QString name() const override
    {
        const QString wm = qEnvironmentVariable("UPDATE_NOTICE_X11_WM");
        return wm.isEmpty() ? QStringLiteral("X11") : QStringLiteral("X11 with %1").arg(wm);
    }
    bool isWayland() const override { return false; }
    // Qt restyles its programs after KDE Plasma there, and after GTK on the
    // other desktops (its gtk3 theme), where those are installed.
    QByteArray themeLibrary() const override
    {
        const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
        if (desktop.isEmpty())
            return QByteArray();
        return desktop == "KDE" ? QByteArray("KDEPlasmaPlatformTheme") : QByteArray("libqgtk3");
    }
    // As in the window manager's desktop session: the program gets the
    // session's variables, by which Qt picks its platform theme.
    void prepare(QProcessEnvironment &environment) const override
    {
        for (const char *name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "KDE_SESSION_VERSION", "MATE_DESKTOP_SESSION_ID"}) {
            if (qEnvironmentVariableIsSet(name))
                environment.insert(QLatin1String(name), qEnvironmentVariable(name));
        }
    }
    QByteArray pluginLibrary() const override { return "libqxcb.so"; }
    QStringList tools() const override { return {QStringLiteral("xdotool"), QStringLiteral("wmctrl")}; }

    QStringList windowsTitled(qint64 pid, const QString &title) override
    {
        QByteArray output;
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                 QLatin1Char('^') + title + QLatin1Char('$')},
                &output);
        return QString::fromLatin1(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QSize windowSize(const QString &window) override { return geometry(window).size(); }

    QRect geometry(const QString &window) override
    {
        QByteArray output;
        if (!xdotool(QStringLiteral("getwindowgeometry --shell %1").arg(window), &output))
            return QRect();
        QRect rect;
        for (const QByteArray &line : output.split('\n')) {
            const int value = line.mid(line.indexOf('=') + 1).toInt();
            if (line.startsWith("X="))
                rect.moveLeft(value);
            else if (line.startsWith("Y="))
                rect.moveTop(value);
            else if (line.startsWith("WIDTH="))
                rect.setWidth(value);
            else if (line.startsWith("HEIGHT="))
                rect.setHeight(value);
        }
        return rect;
    }

    // Window managers differ on whether a move places the window or its
    // frame: a second move makes up for the difference.
    bool move(const QString &window, QPoint topLeft) override
    {
        const QPoint before = geometry(window).topLeft();
        QPoint target = topLeft;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!xdotool(QStringLiteral("windowmove %1 %2 %3").arg(window).arg(target.x()).arg(target.y())))
                return false;
            QElapsedTimer timer;
            timer.start();
            QPoint now;
            while ((now = geometry(window).topLeft()) == before && !timer.hasExpired(2000))
                QThread::msleep(20);
            if (now == topLeft)
                break;
            target += topLeft - now;
        }
        return true;
    }

    // Qt takes the picture off the screen, so the window comes to the front
    // first, as a user would bring it there to see it (a window manager may
    // place a second window over the first one's buttons, and refuse to
    // raise a window that another program asks it to).
    QImage grab(const QString &window) override
    {
        QByteArray active;
        if (!xdotool(QStringLiteral("getactivewindow"), &active) || active.trimmed() != window.toLatin1())
            activate(window);
        return QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage();
    }

    Focused focusedWindow() override
    {
        QByteArray pid;
        QByteArray title;
        if (!xdotool(QStringLiteral("getactivewindow getwindowpid"), &pid)
            || !xdotool(QStringLiteral("getactivewindow getwindowname"), &title))
            return {};
        return {pid.trimmed().toLongLong(), QString::fromUtf8(title.trimmed())};
    }

    // As ICCCM has a client learn it: the time of a change to a property of
    // a window of its own.
    quint32 serverTime() override
    {
        xcb_connection_t *x = xcb_connect(nullptr, nullptr);
        quint32 time = 0;
        if (!xcb_connection_has_error(x)) {
            const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
            const xcb_window_t window = xcb_generate_id(x);
            const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                              XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
            xcb_change_property(x, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
            xcb_flush(x);
            while (xcb_generic_event_t *event = xcb_wait_for_event(x)) {
                const bool changed = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
                if (changed)
                    time = reinterpret_cast<xcb_property_notify_event_t *>(event)->time;
                std::free(event);
                if (changed)
                    break;
            }
        }
        xcb_disconnect(x);
        return time;
    }

    bool activate(const QString &window) override
    {
        return xdotool(QStringLiteral("windowactivate --sync %1").arg(window));
    }

    bool startTyping(const QStringList &keys, int interval) override
    {
        return startTypist(QStringLiteral("xdotool"),
                           QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QString::number(interval)}
                               + keys);
    }

    bool pointAt(const QString &window, QPoint at) override
    {
        return xdotool(QStringLiteral("mousemove --window %1 %2 %3").arg(window).arg(at.x()).arg(at.y()));
    }

protected:
    bool pressKeys(const QString &window, const QStringList &keys) override
    {
        return xdotool(QStringLiteral("windowactivate --sync %1 key --delay 20 %2").arg(window, keys.join(' ')));
    }

    bool click(const QString &window, QPoint at) override
    {
        return xdotool(QStringLiteral("mousemove --window %1 %2 %3 click 1").arg(window).arg(at.x()).arg(at.y()));
    }

    bool close(const QString &window) override
    {
        return runTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), window});
    }
};

} // namespace

std::unique_ptr<Desktop> DesktopDriver::createX11Desktop()
{
    return std::unique_ptr<Desktop>(new X11Desktop);
}
