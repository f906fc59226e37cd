// The real program on a real X server: run under scripts/with-desktop.sh, which
// provides Xvfb and a window manager. xdotool and wmctrl play the user; a
// stand-in xdg-open records what the desktop is asked to open.

#include "config.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

#include <signal.h>

namespace {

const int Timeout = 10000; // ms; a bound for things that happen at once

enum class Action { ClickYes, ClickNo, Space, TabSpace, ReturnEnterThenClose, Close };
enum class Opener { Records, Fails, Slow, Missing };

QByteArray expectedCall()
{
    return "[" + QUrl(QStringLiteral("http://" UPDATE_NOTICE_DOWNLOAD_HOST "/software/")).toEncoded() + "]\n";
}

// Runs a command-line tool to its end; false when it failed or hung.
bool runTool(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    const bool ok = process.waitForFinished(Timeout) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (output)
        *output = process.readAllStandardOutput();
    return ok;
}

// The program's visible windows titled exactly "MainWindow".
QStringList windowsOf(qint64 pid)
{
    QByteArray output;
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
             QString::number(pid), QStringLiteral("--name"), QStringLiteral("^MainWindow$")},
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

} // namespace

Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Opener)

class tst_Desktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void endings_data();
    void endings();
    void glIntegration_data();
    void glIntegration();
    void twoInstances();
    void noDisplay();

private:
    QProcess *start(const QStringList &arguments = QStringList());
    void installOpener(Opener opener);
    bool openerRunning() const;
    QByteArray openerCalls() const;
    bool act(Action action, const QString &window);

    QSize yesSize;
    QSize noSize;
    std::unique_ptr<QTemporaryDir> work;
    QProcessEnvironment environment;
    std::vector<std::unique_ptr<QProcess>> programs;
};

void tst_Desktop::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "run me through scripts/with-desktop.sh");
    QVERIFY2(QFileInfo(QStringLiteral(UPDATE_NOTICE_BINARY)).isExecutable(), UPDATE_NOTICE_BINARY);
    for (const char *tool : {"xdotool", "wmctrl"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(), tool);

    // The buttons sit at the bottom right of the 491 pixel wide content, as wide
    // as their texts need; buttons of this process, on the same display and in
    // the same style, are just as large.
    yesSize = QPushButton(QStringLiteral("Yes, please!")).sizeHint();
    noSize = QPushButton(QStringLiteral("No, thanks.")).sizeHint();
}

void tst_Desktop::init()
{
    work.reset(new QTemporaryDir);
    QVERIFY(work->isValid());
    QVERIFY(QDir(work->path()).mkdir(QStringLiteral("bin")));

    // No desktop session, so Qt hands web addresses to the first xdg-open on
    // PATH, and PATH holds nothing but the stand-in.
    environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "GNOME_DESKTOP_SESSION_ID", "BROWSER", "DEFAULT_BROWSER", "SNAP"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("PATH"), work->filePath(QStringLiteral("bin")));
}

void tst_Desktop::cleanup()
{
    for (auto &program : programs) {
        program->kill();
        program->waitForFinished(Timeout);
    }
    programs.clear();
    QFile pidFile(work->filePath(QStringLiteral("slow.pid")));
    if (pidFile.open(QIODevice::ReadOnly))
        ::kill(pidFile.readAll().trimmed().toInt(), SIGTERM);
    work.reset();
}

QProcess *tst_Desktop::start(const QStringList &arguments)
{
    programs.emplace_back(new QProcess);
    QProcess *program = programs.back().get();
    program->setProcessEnvironment(environment);
    program->start(QStringLiteral(UPDATE_NOTICE_BINARY), arguments);
    return program->waitForStarted(Timeout) ? program : nullptr;
}

void tst_Desktop::installOpener(Opener opener)
{
    if (opener == Opener::Missing)
        return;
    const QByteArray log = work->filePath(QStringLiteral("calls")).toLocal8Bit();
    const QByteArray gl = work->filePath(QStringLiteral("gl")).toLocal8Bit();
    QByteArray script = "#!/bin/sh\n"
                        "{ printf '[%s]' \"$@\"; printf '\\n'; } >> '" + log + "'\n"
                        "[ -z \"${QT_XCB_GL_INTEGRATION+set}\" ] || printf '%s' \"$QT_XCB_GL_INTEGRATION\" > '" + gl + "'\n";
    if (opener == Opener::Fails)
        script += "exit 1\n";
    if (opener == Opener::Slow)
        script += "echo $$ > '" + work->filePath(QStringLiteral("slow.pid")).toLocal8Bit() + "'\n"
                  "exec /bin/sleep 60\n";
    QFile file(work->filePath(QStringLiteral("bin/xdg-open")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(script), qint64(script.size()));
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// A started opener is already running when the program ends (QProcess::startDetached
// returns once it is exec'd), so once none is left, every call is in the log.
bool tst_Desktop::openerRunning() const
{
    const QByteArray opener = work->filePath(QStringLiteral("bin/xdg-open")).toLocal8Bit();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(opener))
            return true;
    }
    return false;
}

QByteArray tst_Desktop::openerCalls() const
{
    QFile log(work->filePath(QStringLiteral("calls")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

bool tst_Desktop::act(Action action, const QString &window)
{
    const QSize size = windowSize(window);
    const int buttonsBottom = size.height() - (188 - 181); // the content ends 7 pixels above the window's edge
    const QPoint no(491 - noSize.width() / 2, buttonsBottom - noSize.height() / 2);
    const QPoint yes(491 - noSize.width() - 6 - yesSize.width() / 2, buttonsBottom - yesSize.height() / 2);
    const QString xdotool = QStringLiteral("xdotool");
    const QStringList activate = {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window,
                                  QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("20")};
    const QStringList close = {QStringLiteral("-i"), QStringLiteral("-c"), window};

    switch (action) {
    case Action::ClickYes:
    case Action::ClickNo: {
        const QPoint at = action == Action::ClickYes ? yes : no;
        return runTool(xdotool, {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(at.x()),
                                 QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    }
    case Action::Space:
        return runTool(xdotool, activate + QStringList{QStringLiteral("space")});
    case Action::TabSpace:
        return runTool(xdotool, activate + QStringList{QStringLiteral("Tab"), QStringLiteral("space")});
    case Action::ReturnEnterThenClose:
        return runTool(xdotool, activate + QStringList{QStringLiteral("Return"), QStringLiteral("KP_Enter")})
            && runTool(QStringLiteral("wmctrl"), close);
    case Action::Close:
        return runTool(QStringLiteral("wmctrl"), close);
    }
    return false;
}

void tst_Desktop::endings_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<Opener>("opener");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("calls");

    const QStringList none;
    QTest::newRow("mouse on Yes") << Action::ClickYes << Opener::Records << none << 1;
    QTest::newRow("mouse on No") << Action::ClickNo << Opener::Records << none << 0;
    QTest::newRow("space on the initial focus, Yes") << Action::Space << Opener::Records << none << 1;
    QTest::newRow("tab then space, No") << Action::TabSpace << Opener::Records << none << 0;
    QTest::newRow("return and enter press nothing") << Action::ReturnEnterThenClose << Opener::Records << none << 0;
    QTest::newRow("title-bar close") << Action::Close << Opener::Records << none << 0;
    QTest::newRow("Yes with no opener on PATH") << Action::ClickYes << Opener::Missing << none << 0;
    QTest::newRow("Yes with a failing opener") << Action::ClickYes << Opener::Fails << none << 1;
    QTest::newRow("Yes with a slow opener") << Action::ClickYes << Opener::Slow << none << 1;

    const QStringList unknown = {QStringLiteral("--help"), QStringLiteral("-x"), QStringLiteral("--host=evil.example"),
                                 QStringLiteral("http://evil.example/"), QStringLiteral("")};
    QTest::newRow("unknown arguments, Yes") << Action::ClickYes << Opener::Records << unknown << 1;
    QTest::newRow("unknown arguments, No") << Action::ClickNo << Opener::Records << unknown << 0;
}

void tst_Desktop::endings()
{
    QFETCH(Action, action);
    QFETCH(Opener, opener);
    QFETCH(QStringList, arguments);
    QFETCH(int, calls);

    installOpener(opener);
    QProcess *program = start(arguments);
    QVERIFY(program);

    QStringList windows;
    QTRY_VERIFY_WITH_TIMEOUT((windows = windowsOf(program->processId())).size() == 1, Timeout);
    QCOMPARE(windowSize(windows.first()), QSize(495, 188));

    QVERIFY(act(action, windows.first()));
    QVERIFY2(program->waitForFinished(Timeout), "the program did not end");
    QVERIFY2(program->exitStatus() == QProcess::NormalExit && program->exitCode() == 0,
             program->readAllStandardError().constData());

    QTRY_VERIFY_WITH_TIMEOUT(!openerRunning(), Timeout);
    QCOMPARE(openerCalls(), calls ? expectedCall() : QByteArray());
    if (opener == Opener::Slow) // still busy: the program did not wait for it
        QVERIFY(QFile::exists(work->filePath(QStringLiteral("slow.pid"))));
}

void tst_Desktop::glIntegration_data()
{
    QTest::addColumn<QByteArray>("value"); // null: not set by the user
    QTest::addColumn<bool>("glxLoaded");

    // Qt 6 loads GLX only once something asks for OpenGL; Qt 5 loads it with
    // the first window unless told not to.
    const bool qt5 = QT_VERSION_MAJOR == 5;
    QTest::newRow("not set by the user") << QByteArray() << false;
    QTest::newRow("set to xcb_glx") << QByteArray("xcb_glx") << qt5;
    QTest::newRow("set to none") << QByteArray("none") << false;
    QTest::newRow("set but empty") << QByteArray("") << qt5;
}

// The program may skip GLX for its own window, but the browser it starts sees
// exactly what the user set, or nothing.
void tst_Desktop::glIntegration()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, glxLoaded);

    const QString name = QStringLiteral("QT_XCB_GL_INTEGRATION");
    environment.remove(name);
    if (!value.isNull())
        environment.insert(name, QString::fromLatin1(value));
    installOpener(Opener::Records);
    QProcess *program = start();
    QVERIFY(program);

    QStringList windows;
    QTRY_VERIFY_WITH_TIMEOUT((windows = windowsOf(program->processId())).size() == 1, Timeout);
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program->processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QCOMPARE(maps.readAll().contains("glx-integration"), glxLoaded);

    QVERIFY(act(Action::ClickYes, windows.first()));
    QVERIFY(program->waitForFinished(Timeout));
    QCOMPARE(program->exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!openerRunning(), Timeout);
    QCOMPARE(openerCalls(), expectedCall());

    QFile seen(work->filePath(QStringLiteral("gl")));
    QCOMPARE(seen.exists(), !value.isNull());
    if (seen.open(QIODevice::ReadOnly))
        QCOMPARE(seen.readAll(), value);
}

void tst_Desktop::twoInstances()
{
    installOpener(Opener::Records);
    QProcess *first = start();
    QProcess *second = start();
    QVERIFY(first && second);

    QStringList firstWindows;
    QStringList secondWindows;
    QTRY_VERIFY_WITH_TIMEOUT((firstWindows = windowsOf(first->processId())).size() == 1, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT((secondWindows = windowsOf(second->processId())).size() == 1, Timeout);
    QVERIFY(firstWindows.first() != secondWindows.first());

    QVERIFY(act(Action::Close, firstWindows.first()));
    QVERIFY(first->waitForFinished(Timeout));
    QCOMPARE(first->exitCode(), 0);
    QCOMPARE(windowsOf(second->processId()), secondWindows); // the other one stays

    QVERIFY(act(Action::ClickYes, secondWindows.first()));
    QVERIFY(second->waitForFinished(Timeout));
    QCOMPARE(second->exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!openerRunning(), Timeout);
    QCOMPARE(openerCalls(), expectedCall());
}

void tst_Desktop::noDisplay()
{
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess *program = start();
    QVERIFY(program);
    QVERIFY2(program->waitForFinished(Timeout), "the program hangs without a display");
    QVERIFY(program->exitStatus() == QProcess::CrashExit || program->exitCode() != 0);
    const QByteArray errors = program->readAllStandardError();
    QVERIFY2(errors.contains("could not connect to display"), errors.constData());
}

QTEST_MAIN(tst_Desktop)
#include "tst_desktop.moc"
