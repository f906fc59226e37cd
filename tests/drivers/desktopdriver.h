#ifndef DESKTOPDRIVER_H
#define DESKTOPDRIVER_H

// Plays the user of the real program on a real desktop, and stands in for the
// desktop's URL opener. The desktop is the one the tests run in: the X server
// of scripts/desktops/with-x11.sh, the sway of with-sway.sh, the GNOME Shell
// of with-gnome.sh (UPDATE_NOTICE_DESKTOP=gnome) or the KWin of with-kde.sh
// (UPDATE_NOTICE_DESKTOP=kde), all in scripts/desktops/. The program is this
// build's binary, or UPDATE_NOTICE_PROGRAM when that is set: an installed
// program, or a Windows .exe, which runs under Wine.

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

QT_BEGIN_NAMESPACE
class QProcess;
QT_END_NAMESPACE

namespace DesktopDriver {

// A bound, in ms, for things that happen at once: generous for instrumented
// builds, which start many times slower (over ten seconds with 100000
// arguments), longer for a Windows program under Wine, and
// UPDATE_NOTICE_SLOWDOWN times longer for a program that runs through an
// emulator.
extern const int Timeout;

// How long a user looks at the notice before answering it: longer than the
// second for which the notice ignores presses once it is up or has the keyboard.
extern const int LookPause;

enum class Action { ClickYes, ClickNo, Space, TabSpace, ReturnEnterThenClose, Close };
// Whether the user acts on the notice after bringing it to the front and
// looking at it, or at once, where it is: as one whose click was meant for
// another window, or who aims at it coming back from another window.
enum class Pace { Looked, AtOnce };
enum class Opener { Records, Fails, Slow, Warns, Missing };

// Runs a command-line tool to its end; false when it failed or hung.
bool runTool(const QString &program, const QStringList &arguments, QByteArray *output = nullptr);

class Desktop
{
public:
    // The desktop of this process's environment.
    static std::unique_ptr<Desktop> create();
    virtual ~Desktop();

    virtual QString name() const = 0; // X11, sway or GNOME
    virtual bool isWayland() const = 0;
    // The command-line tools that driving this desktop takes.
    virtual QStringList tools() const = 0;
    // Scales every output by this factor; false where the tests cannot.
    virtual bool setOutputScale(int) { return false; }
    // The platform plugin that a Qt program loads to show windows here.
    virtual QByteArray pluginLibrary() const = 0;
    // The platform theme plugin that a Qt program loads here, where the
    // desktop has one of its own (it may not be installed for every Qt).
    virtual QByteArray themeLibrary() const { return QByteArray(); }
    // What the program needs in its environment beyond what this process has.
    virtual void prepare(QProcessEnvironment &) const { }

    // Whether the desktop gives a window the keyboard focus as it maps it,
    // even while an earlier one has it; false where it decides case by case,
    // or where the tests do not say.
    virtual bool focusesNewWindows() const { return false; }
    // Whether the desktop gives the focus to a window that asks for it with a
    // valid activation token (or, on X11, to a window the program raises).
    virtual bool focusesActivatedWindows() const { return true; }
    // The X server's time now, which X11 stamps the user's input with; 0
    // where the desktop is no X server.
    virtual quint32 serverTime() { return 0; }
    // Whether a window of the process is marked as asking for attention.
    virtual bool asksForAttention(qint64) { return false; }
    // Whether the window has the keyboard focus.
    virtual bool hasFocus(const QString &) { return false; }
    // Brings the window to the front with the focus, as a click on it would.
    virtual bool activate(const QString &window) = 0;
    // The process and title of the window that has the focus; 0 and empty
    // when none has it.
    struct Focused
    {
        qint64 pid;
        QString title;
    };
    virtual Focused focusedWindow() = 0;

    // The visible windows of a process titled exactly so.
    virtual QStringList windowsTitled(qint64 pid, const QString &title) = 0;
    // The visible windows of a process titled exactly "MainWindow".
    QStringList windowsOf(qint64 pid) { return windowsTitled(pid, QStringLiteral("MainWindow")); }
    // A window's size as the program made it, without the frame around it.
    virtual QSize windowSize(const QString &window) = 0;
    // Where that part of the window is on the desktop.
    virtual QRect geometry(const QString &window) = 0;
    // Moves the window so that that part's top left corner is at the point,
    // as its user would drag it there.
    virtual bool move(const QString &window, QPoint topLeft) = 0;
    // What the window shows, one pixel per pixel of windowSize().
    virtual QImage grab(const QString &window) = 0;

    // Waits for the program's one window, up to Timeout; empty when none came
    // because the program ended first or the time ran out.
    QStringList waitForWindow(QProcess &program);
    // Waits until the notice's buttons are on screen, as a user would before
    // aiming at them, up to Timeout, and says where they are in the window;
    // false when they did not come.
    bool waitForButtons(const QString &window, QPoint *yes, QPoint *no);
    // Does to the notice window what a user would: unless closing it, brings
    // it to the front and looks at it first, or acts at once.
    bool act(Action action, const QString &window, Pace pace = Pace::Looked);
    // Moves the pointer onto the point of the window, and clicks there, and
    // nothing else: the desktop decides whether the window is activated.
    virtual bool pointAt(const QString &window, QPoint at) = 0;
    bool clickAt(const QString &window, QPoint at) { return click(window, at); }

    // Starts typing the keys (X key names) into whichever window has the
    // keyboard, one every interval ms, and returns at once.
    virtual bool startTyping(const QStringList &keys, int interval) = 0;
    // Waits until the keys are typed; false when typing failed.
    virtual bool waitForTyping();

protected:
    virtual bool pressKeys(const QString &window, const QStringList &keys) = 0; // key names, as in X
    virtual bool click(const QString &window, QPoint at) = 0;
    virtual bool close(const QString &window) = 0;
    // Runs a tool that types, for startTyping.
    bool startTypist(const QString &program, const QStringList &arguments,
                     const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

private:
    std::unique_ptr<QProcess> typist;
};

// The desktops, one file each (desktopdriver_<desktop>.cpp); create() picks one.
std::unique_ptr<Desktop> createX11Desktop();
std::unique_ptr<Desktop> createSwayDesktop();
std::unique_ptr<Desktop> createGnomeDesktop();
std::unique_ptr<Desktop> createKdeDesktop();

// Where a user would click "Yes, please!" and "No, thanks." in a picture of the
// notice window; false while the buttons are not drawn.
bool findButtons(const QImage &window, QPoint *yes, QPoint *no);
// Where the close button's glyph is in a picture of a title bar that the
// desktop draws as on an active window: the rightmost dark one.
QRect rightmostGlyph(const QImage &titleBar);

// Starts the program under test with these arguments: this build's binary, or
// UPDATE_NOTICE_PROGRAM; a Windows program through wine, or through the Wine
// loader in UPDATE_NOTICE_WINE (64-bit Wine's is not called wine).
void startProgram(QProcess &process, const QStringList &arguments = QStringList());
QString programPath();
bool programIsWindowsExe();
QString wineLoader();
// Windows has its session (services, the desktop process) running before any
// program starts; Wine starts one with its first program, in seconds, more
// under load. These keep one running in WINEPREFIX from start to end, so that
// the cases time the program's start, not Wine's. Start waits for a session
// already there to end, and returns what failed, or an empty array; end stops
// the session it started.
QByteArray startWineSession();
void endWineSession();

// A stand-in xdg-open in dir/bin: it appends "[argument]...\n" to dir/calls and
// writes QT_XCB_GL_INTEGRATION, XDG_ACTIVATION_TOKEN and DESKTOP_STARTUP_ID, when
// set, to dir/gl, dir/token and dir/startup. Slow writes its pid to
// dir/slow.pid and sleeps for a minute.
// Warns does too, but first, as a browser does while it starts, writes a
// warning to its standard error every 0.1 s for 2 s, then the number of those
// writes that failed to dir/wrote; one that SIGPIPE kills writes none.
bool installOpener(const QString &dir, Opener opener);
// The environment to start the program in: no desktop session, so Qt hands web
// addresses to the first xdg-open on PATH, and PATH holds only dir/bin.
QProcessEnvironment openerEnvironment(const QString &dir, const Desktop &desktop);
bool openerRunning(const QString &dir);
QByteArray openerCalls(const QString &dir);
// The file the stand-in wrote, or a null array when it wrote none.
QByteArray openerRecord(const QString &dir, const QString &name);
// What the stand-in logs for the download page.
QByteArray expectedCall();

} // namespace DesktopDriver

#endif // DESKTOPDRIVER_H
