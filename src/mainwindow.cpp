#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "config.h"
#include "pressguard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QSysInfo>
#include <QUrl>
#include <QWindow>

#ifdef UPDATE_NOTICE_X11
#include "activewindowwatcher.h"
#endif

#ifdef UPDATE_NOTICE_WAYLAND_CLIENT
#include "wayland.h"

#include <QTimer>
#endif

namespace {
const char DownloadPageUrl[] = "http://" UPDATE_NOTICE_DOWNLOAD_HOST "/software/";

QUrl downloadPage()
{
    return QUrl(QString::fromLatin1(DownloadPageUrl), QUrl::TolerantMode);
}

#ifdef UPDATE_NOTICE_X11
// On X11 a window manager that keeps programs from stealing the focus (KWin)
// lets a browser already running come to the front only when told that the
// user asked for it: by a startup notification id that carries the X server's
// time of the user's action ("_TIME" and the time; freedesktop.org's startup
// notification protocol), which a desktop's launcher hands on to the program it
// starts, as Qt hands a Wayland activation token on.
QByteArray startupId(ulong userTime)
{
    return QStringLiteral("update-notice-%1-%2_TIME%3")
        .arg(QSysInfo::machineHostName())
        .arg(QCoreApplication::applicationPid())
        .arg(userTime)
        .toUtf8();
}

// How long the notice waits, at most, for the window manager to hand the
// focus on once the window is gone.
const int WindowManagerTimeout = 1000; // ms
#endif

#ifdef UPDATE_NOTICE_WAYLAND_CLIENT
// How long the notice waits, at most, for the browser to take the focus: a
// running browser on a busy machine takes seconds (docs/performance.md).
const int BrowserFocusTimeout = 8000; // ms
// And before that, at most, for the compositor to say that the notice is
// active, after a click that brought it back.
const int ActivationTimeout = 1000; // ms

// Keeps the user's keys and clicks from the notice's buttons. Disabling the
// window would move its focus, and Qt 6.4 then activates the window anew,
// which GNOME counts as the user's latest wish, over the browser's.
class InputBlocker : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject * /*watched*/, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        default:
            return false;
        }
    }
};
#endif
} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , guard(new PressGuard(this))
{
    ui->setupUi(this);
    // Qt gives a window its first focus widget only once the window is
    // activated, which Wayland's Qt does a round trip after the compositor
    // gave it the keyboard: a key that comes before would reach the window
    // itself, and Space be lost, or Tab focus "Yes" rather than "No". The
    // focus starts where activation would put it.
    ui->pushButton_2->setFocus();
    qApp->installEventFilter(guard);
#ifdef Q_OS_WIN
    // Windows has no "Sans": Qt draws it in the dialog font, "MS Shell Dlg
    // 2", which Windows maps to Tahoma, but only after reading the names of
    // every installed face, and for any other family a font asks for, as one
    // to fall back on, it does that again: the more fonts there are, the
    // longer. Asked for alone, the same face comes at once.
    QFont notice = ui->label->font();
    notice.setFamily(QStringLiteral("Tahoma"));
    ui->label->setFont(notice);
#endif
#if defined(UPDATE_NOTICE_WAYLAND_CLIENT) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    if (Wayland::isPlatform())
        Wayland::watchPresses();
#endif

    // The form's fixed area fits the 16 pt notice at 96 DPI only; on a high-DPI
    // screen, or with a wider fallback for "Sans", grow it downwards by just
    // enough that the whole notice stays readable above the buttons.
    QWidget *content = ui->gridLayoutWidget;
    const int shortfall = ui->verticalLayout->minimumHeightForWidth(content->width()) - content->height();
    if (shortfall > 0) {
        content->resize(content->width(), content->height() + shortfall);
        resize(width(), height() + shortfall);
    }
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing the window ends the program. On Wayland, Qt takes the window's
    // surface down as it hides it, and with Qt 6.4 that can race with a frame
    // callback its frame-queue thread is handling at the same moment, a crash
    // in a few hundred endings. So the program ends with the window as it is,
    // and the compositor takes the window down with the connection.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        event->ignore();
        QCoreApplication::quit();
        return;
    }
#ifdef UPDATE_NOTICE_X11
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        event->ignore();
        if (isVisible()) {
            hideOnX11();
            QCoreApplication::quit();
        }
        return;
    }
#endif
    QMainWindow::closeEvent(event);
}

void MainWindow::on_pushButton_clicked()
{
    QApplication::closeAllWindows();
}

void MainWindow::on_pushButton_2_clicked()
{
#ifdef UPDATE_NOTICE_WAYLAND_CLIENT
    if (Wayland::isPlatform()) {
        openOnWayland();
        return;
    }
#endif
#ifdef UPDATE_NOTICE_X11
    if (QGuiApplication::platformName() == QLatin1String("xcb") && guard->userTime() != 0) {
        openOnX11();
        return;
    }
#endif
    // If no browser can be started there is nothing useful to tell the user:
    // the notice closes either way.
    QDesktopServices::openUrl(downloadPage());
    QApplication::closeAllWindows();
}

#ifdef UPDATE_NOTICE_X11
// The browser's startup id carries the time at which the window manager
// handed the focus on once the window was gone, rather than the press's:
// the focus change that brings the browser to the front counts only when
// no earlier than that. xfwm4 hands the focus on with the time of the last
// event it saw, which may be later than the press (Qt setting the window's
// user time), and the X server ignores a focus change made with an earlier
// time; muffin stamps its own with a time it asks the X server for, and
// takes that for the user's latest action.
void MainWindow::openOnX11()
{
    const ulong handedOn = hideOnX11();
    qputenv("DESKTOP_STARTUP_ID", startupId(qMax(guard->userTime(), handedOn)));
    QDesktopServices::openUrl(downloadPage());
    qunsetenv("DESKTOP_STARTUP_ID"); // for the browser only
    QCoreApplication::quit();
}

// Takes the window off the screen and waits, for WindowManagerTimeout at
// most, until the window manager has handed the focus on; gives the X
// server's time of that. The program ends only then: muffin (Cinnamon's)
// ends on an X error when a window that a program named to it (the user
// time window Qt makes at the first key or click) is gone before it has
// looked at it, and it hands the focus on only after that.
ulong MainWindow::hideOnX11()
{
    ActiveWindowWatcher activeWindow;
    hide();
    return activeWindow.waitForChange(WindowManagerTimeout);
}
#endif

#ifdef UPDATE_NOTICE_WAYLAND_CLIENT
// A browser that is already running comes to the front only with an
// activation token from this window, and GNOME honours the token only while
// the window still has the keyboard. So the notice stays, taking no more
// input, until the browser has taken the focus from it, or for at most
// BrowserFocusTimeout; it ends once the compositor has answered what the
// program asked, as Qt 6.5 and later start the browser only then.
void MainWindow::openOnWayland()
{
    qApp->installEventFilter(new InputBlocker(this));
    if (QGuiApplication::focusWindow() == windowHandle()) {
        openAndWaitOnWayland();
        return;
    }
    // The click that brought the notice back may come before Qt has taken
    // in the compositor's word that the window is active, and the browser's
    // token is good only for the window that has the keyboard, which Qt 6.5
    // and later ask for one only for: the browser waits for Qt to be done
    // with that word, as Qt 6.4 then asks the compositor to activate the
    // window anew with a token of its own, which KWin takes over any older
    // one.
    auto *waiting = new QObject(this);
    const auto open = [this, waiting] {
        delete waiting;
        QTimer::singleShot(0, this, &MainWindow::openAndWaitOnWayland);
    };
    connect(qApp, &QGuiApplication::focusWindowChanged, waiting, [this, open](const QWindow *focus) {
        if (focus == windowHandle())
            open();
    });
    QTimer::singleShot(ActivationTimeout, waiting, open);
}

void MainWindow::openAndWaitOnWayland()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    const QByteArray token = Wayland::activationToken(windowHandle());
    if (!token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token);
    const bool started = QDesktopServices::openUrl(downloadPage());
    qunsetenv("XDG_ACTIVATION_TOKEN"); // for the browser only: Qt 6.4 would activate this window with it
#else
    const bool started = QDesktopServices::openUrl(downloadPage());
#endif
    if (!started || !isActiveWindow()) {
        Wayland::quitOnceAnswered();
        return;
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 1)
    // It is not stuck: it waits for the browser. Older Qts free an animated
    // cursor's frame callback while it runs (QTBUG-117067) and may crash.
    setCursor(Qt::BusyCursor);
#endif
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [](const QWindow *focus) {
        if (focus == nullptr)
            Wayland::quitOnceAnswered();
    });
    QTimer::singleShot(BrowserFocusTimeout, this, &Wayland::quitOnceAnswered);
}
#endif
