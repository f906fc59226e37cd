#ifndef DESKTOPDRIVER_H
#define DESKTOPDRIVER_H

// Plays the user of the real program on a real X server (scripts/with-desktop.sh)
// with xdotool and wmctrl, and stands in for the desktop's URL opener.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

QT_BEGIN_NAMESPACE
class QProcess;
QT_END_NAMESPACE

namespace DesktopDriver {

// A bound, in ms, for things that happen at once: generous for instrumented
// builds, which start many times slower (over ten seconds with 100000 arguments).
#ifdef UPDATE_NOTICE_SANITIZED
const int Timeout = 60000;
#else
const int Timeout = 10000;
#endif

enum class Action { ClickYes, ClickNo, Space, TabSpace, ReturnEnterThenClose, Close };
enum class Opener { Records, Fails, Slow, Missing };

// Runs a command-line tool to its end; false when it failed or hung.
bool runTool(const QString &program, const QStringList &arguments, QByteArray *output = nullptr);

// The visible windows of a process titled exactly "MainWindow", and a window's size.
QStringList windowsOf(qint64 pid);
QSize windowSize(const QString &window);
// Waits for the program's one window, up to Timeout; empty when none came
// because the program ended first or the time ran out.
QStringList waitForWindow(QProcess &program);

// Does to the notice window what a user would; needs a QApplication on the same
// display, whose buttons tell where the notice's buttons are.
bool act(Action action, const QString &window);

// A stand-in xdg-open in dir/bin: it appends "[argument]...\n" to dir/calls and
// writes QT_XCB_GL_INTEGRATION, when set, to dir/gl. Slow writes its pid to
// dir/slow.pid and sleeps for a minute.
bool installOpener(const QString &dir, Opener opener);
// The environment to start the program in: no desktop session, so Qt hands web
// addresses to the first xdg-open on PATH, and PATH holds only dir/bin.
QProcessEnvironment openerEnvironment(const QString &dir);
bool openerRunning(const QString &dir);
QByteArray openerCalls(const QString &dir);
// What the stand-in logs for the download page.
QByteArray expectedCall();

} // namespace DesktopDriver

#endif // DESKTOPDRIVER_H
