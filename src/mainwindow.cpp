#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "config.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QUrl>

#ifdef UPDATE_NOTICE_WAYLAND_CLIENT
#include <QTimer>
#include <wayland-client.h>
#endif

namespace {
const char DownloadPageUrl[] = "http://" UPDATE_NOTICE_DOWNLOAD_HOST "/software/";

#ifdef UPDATE_NOTICE_WAYLAND_CLIENT
// How long to wait, at most, for a compositor that does not answer.
const int CompositorAnswerTimeout = 2000; // ms

void quitOnAnswer(void *, wl_callback *callback, uint32_t)
{
    wl_callback_destroy(callback);
    QCoreApplication::quit();
}

// Ends the event loop once the compositor has answered every request sent so
// far, which it does in order, or after CompositorAnswerTimeout.
void quitOnceCompositorAnswered(wl_display *display)
{
    static const wl_callback_listener listener = {quitOnAnswer};
    wl_callback_add_listener(wl_display_sync(display), &listener, nullptr);
    wl_display_flush(display);
    QTimer::singleShot(CompositorAnswerTimeout, qApp, &QCoreApplication::quit);
}
#endif
} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    // Qt gives a window its first focus widget only once the window is
    // activated, which Wayland's Qt does a round trip after the compositor
    // gave it the keyboard: a key that comes before would reach the window
    // itself, and Space be lost, or Tab focus "Yes" rather than "No". The
    // focus starts where activation would put it.
    ui->pushButton_2->setFocus();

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
    QMainWindow::closeEvent(event);
}

void MainWindow::on_pushButton_clicked()
{
    QApplication::closeAllWindows();
}

void MainWindow::on_pushButton_2_clicked()
{
    // If no browser can be started there is nothing useful to tell the user:
    // the notice closes either way.
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(DownloadPageUrl), QUrl::TolerantMode));
#ifdef UPDATE_NOTICE_WAYLAND_CLIENT
    // On Wayland, Qt starts the browser only when the compositor has sent an
    // activation token for this window (so that the browser may come to the
    // front), and it forgets the request when the window is closed. So the
    // window stays, taking no more input, until the compositor has answered.
    if (auto *wayland = qApp->nativeInterface<QNativeInterface::QWaylandApplication>()) {
        setEnabled(false);
        quitOnceCompositorAnswered(wayland->display());
        return;
    }
#endif
    QApplication::closeAllWindows();
}
