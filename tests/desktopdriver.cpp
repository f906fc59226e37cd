#include "desktopdriver.h"

#include "config.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

namespace DesktopDriver {

bool runTool(const QString &program, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    process.start(program, arguments);
    const bool ok
        = process.waitForFinished(Timeout) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output)
        *output = process.readAllStandardOutput();
    return ok;
}

QStringList windowsOf(qint64 pid)
{
    QByteArray output;
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"), QStringLiteral("^MainWindow$")},
            &output);
    return QString::fromLatin1(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QSize windowSize(const QString &window)
{
    QByteArray output;
    if (!runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window},
                 &output))
        return QSize();
    QSize size;
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("WIDTH="))
            size.setWidth(line.mid(6).toInt());
        else if (line.startsWith("HEIGHT="))
            size.setHeight(line.mid(7).toInt());
    }
    return size;
}

QStringList waitForWindow(QProcess &program)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (program.state() != QProcess::Running)
            return QStringList();
        const QStringList windows = windowsOf(program.processId());
        if (windows.size() == 1)
            return windows;
        if (timer.hasExpired(Timeout))
            return QStringList();
        program.waitForFinished(20); // a pause that notices the program's end
    }
}

bool act(Action action, const QString &window)
{
    // The buttons sit at the bottom right of the 491 pixel wide content, as wide
    // as their texts need; buttons of this process, on the same display and in
    // the same style, are just as large.
    static const QSize yesSize = QPushButton(QStringLiteral("Yes, please!")).sizeHint();
    static const QSize noSize = QPushButton(QStringLiteral("No, thanks.")).sizeHint();
    const QSize size = windowSize(window);
    const int buttonsBottom = size.height() - (188 - 181); // the content ends 7 pixels above the window's edge
    const QPoint no(491 - noSize.width() / 2, buttonsBottom - noSize.height() / 2);
    const QPoint yes(491 - noSize.width() - 6 - yesSize.width() / 2, buttonsBottom - yesSize.height() / 2);
    const auto xdotool
        = [](const QString &command) { return runTool(QStringLiteral("xdotool"), command.split(QLatin1Char(' '))); };
    const auto keys = [&](const char *names) {
        return xdotool(QStringLiteral("windowactivate --sync %1 key --delay 20 %2").arg(window, QLatin1String(names)));
    };
    const auto close = [&window]() {
        return runTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), window});
    };

    switch (action) {
    case Action::ClickYes:
    case Action::ClickNo: {
        const QPoint at = action == Action::ClickYes ? yes : no;
        return xdotool(QStringLiteral("mousemove --window %1 %2 %3 click 1").arg(window).arg(at.x()).arg(at.y()));
    }
    case Action::Space:
        return keys("space");
    case Action::TabSpace:
        return keys("Tab space");
    case Action::ReturnEnterThenClose:
        return keys("Return KP_Enter") && close();
    case Action::Close:
        return close();
    }
    return false;
}

bool installOpener(const QString &dir, Opener opener)
{
    if (opener == Opener::Missing)
        return QDir(dir).mkpath(QStringLiteral("bin"));
    const QDir at(dir);
    const QByteArray log = at.filePath(QStringLiteral("calls")).toLocal8Bit();
    const QByteArray gl = at.filePath(QStringLiteral("gl")).toLocal8Bit();
    const QByteArray pid = at.filePath(QStringLiteral("slow.pid")).toLocal8Bit();
    QByteArray script = "#!/bin/sh\n";
    script += "{ printf '[%s]' \"$@\"; printf '\\n'; } >> '" + log + "'\n";
    script += "[ -z \"${QT_XCB_GL_INTEGRATION+set}\" ] || printf '%s' \"$QT_XCB_GL_INTEGRATION\" > '" + gl + "'\n";
    if (opener == Opener::Fails)
        script += "exit 1\n";
    if (opener == Opener::Slow)
        script += "echo $$ > '" + pid + "'\nexec /bin/sleep 60\n";
    QFile file(at.filePath(QStringLiteral("bin/xdg-open")));
    return at.mkpath(QStringLiteral("bin")) && file.open(QIODevice::WriteOnly) && file.write(script) == script.size()
        && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QProcessEnvironment openerEnvironment(const QString &dir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "BROWSER", "DEFAULT_BROWSER", "SNAP"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("PATH"), QDir(dir).filePath(QStringLiteral("bin")));
    return environment;
}

// A started opener is already running when the program ends (QProcess::startDetached
// returns once it is exec'd), so once none is left, every call is in the log.
bool openerRunning(const QString &dir)
{
    const QByteArray opener = QDir(dir).filePath(QStringLiteral("bin/xdg-open")).toLocal8Bit();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(opener))
            return true;
    }
    return false;
}

QByteArray openerCalls(const QString &dir)
{
    QFile log(QDir(dir).filePath(QStringLiteral("calls")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

QByteArray expectedCall()
{
    return "[" + QUrl(QStringLiteral("http://" UPDATE_NOTICE_DOWNLOAD_HOST "/software/")).toEncoded() + "]\n";
}

} // namespace DesktopDriver
