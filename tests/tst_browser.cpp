// "Yes, please!" with a real browser, reached through the real xdg-utils, on
// a real desktop: the download page must end up in front, in the browser
// that was already running if one was (where the desktop only marks a window
// that asks to come to the front, such as sway by default, that browser must
// show the page and be marked). Run like tst_desktop, under one of
// scripts/with-*.sh; it runs only when UPDATE_NOTICE_BROWSER names the
// browser's desktop file (firefox-esr.desktop), as scripts/package.sh does.
//
// The browser gets a profile of its own, whose proxy is this test: it answers
// every address with a page titled PageTitle and keeps the addresses asked
// for, so the page loads without a network and the test knows what was asked.

#include "config.h"
#include "desktopdriver.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

#include <signal.h>

using namespace DesktopDriver;

Q_DECLARE_METATYPE(Action)

namespace {

const char PageTitle[] = "Orlint software downloads";

// The HTTP proxy the browser uses.
class Proxy : public QTcpServer
{
public:
    QByteArrayList requests; // "GET http://host/path"

    Proxy()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
    }

private:
    void answer(QTcpSocket *socket)
    {
        QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        socket->setProperty("request", request);
        if (!request.contains("\r\n\r\n"))
            return;
        const QByteArrayList words = request.left(request.indexOf("\r\n")).split(' ');
        requests.append(words.value(0) + ' ' + words.value(1));
        const QByteArray page = QByteArray("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") + PageTitle
            + "</title></head><body><p>Downloads</p></body></html>";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                      + QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
        socket->disconnectFromHost();
    }
};

// The browser program that a desktop file starts.
QString execOf(const QString &desktopFile)
{
    for (const QString &dir :
         {QStringLiteral("/usr/share/applications"), QStringLiteral("/usr/local/share/applications")}) {
        QFile file(QDir(dir).filePath(desktopFile));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("Exec="))
                return QString::fromUtf8(line.mid(5).split(' ').value(0));
        }
    }
    return QString();
}

// Whether the process has ended, or ends within Timeout.
bool ended(QProcess *process)
{
    return process->state() == QProcess::NotRunning || process->waitForFinished(Timeout);
}

QString exeOf(qint64 pid)
{
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

// Processes running the browser's program for the user whose home it is
// (not a browser of the person running the tests).
QList<qint64> browserProcesses(const QString &executable, const QString &home)
{
    QList<qint64> found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith(executable.toLocal8Bit() + '\0')
            && environ.open(QIODevice::ReadOnly)
            && environ.readAll().split('\0').contains("HOME=" + home.toLocal8Bit()))
            found.append(pid.toLongLong());
    }
    return found;
}

} // namespace

class tst_Browser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void yes_data();
    void yes();
    void no();

private:
    QByteArrayList pagesAskedFor() const;
    QProcess *newProcess(bool pipes = false);
    QProcess *start(const QString &program, const QStringList &arguments = QStringList());
    QProcess *startNotice(bool pipes = false);
    qint64 startBrowser();
    QString bringOtherWindowToFront();

    std::unique_ptr<Desktop> desktop;
    QString browserDesktopFile;
    QString browserExecutable;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<Proxy> proxy;
    QProcessEnvironment environment;
    std::vector<std::unique_ptr<QProcess>> processes;
};

void tst_Browser::initTestCase()
{
    browserDesktopFile = qEnvironmentVariable("UPDATE_NOTICE_BROWSER");
    if (browserDesktopFile.isEmpty())
        QSKIP("set UPDATE_NOTICE_BROWSER to a browser's desktop file, e.g. firefox-esr.desktop");
    browserExecutable = execOf(browserDesktopFile);
    QVERIFY2(QFileInfo(browserExecutable).isExecutable(), qPrintable(browserDesktopFile));
    browserExecutable = QFileInfo(browserExecutable).canonicalFilePath();
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty(), "xdg-utils is not installed");
    QVERIFY2(QFileInfo(programPath()).isFile(), qPrintable(programPath()));
    QVERIFY(!programIsWindowsExe());
    desktop = Desktop::create();
    // A browser on Wayland hands addresses to its running instance over D-Bus,
    // as in every desktop session.
    QVERIFY2(!desktop->isWayland() || qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"),
             "run me in a D-Bus session (dbus-run-session)");
    qInfo("%s with %s on %s", qPrintable(programPath()), qPrintable(browserExecutable), qPrintable(desktop->name()));
}

void tst_Browser::init()
{
    home.reset(new QTemporaryDir);
    QVERIFY(home->isValid());
    proxy.reset(new Proxy);
    QVERIFY(proxy->listen(QHostAddress::LocalHost));

    // A user whose default browser it is, with one profile that takes the
    // addresses given to the browser while it runs.
    const QDir at(home->path());
    QVERIFY(at.mkpath(QStringLiteral(".config")) && at.mkpath(QStringLiteral(".mozilla/firefox/test")));
    const auto write = [&at](const QString &name, const QByteArray &content) {
        QFile file(at.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    };
    // As `xdg-settings set default-web-browser` leaves it, which on Plasma
    // also names the browser in kdeglobals: there kde-open takes it from
    // there, and asks the web for the page's type without it.
    const QByteArray browser = browserDesktopFile.toUtf8();
    QVERIFY(write(QStringLiteral(".config/mimeapps.list"),
                  "[Default Applications]\nx-scheme-handler/http=" + browser + "\nx-scheme-handler/https=" + browser
                      + "\ntext/html=" + browser + "\n"));
    QVERIFY(write(QStringLiteral(".config/kdeglobals"), "[General]\nBrowserApplication=" + browser + "\n"));
    QVERIFY(write(QStringLiteral(".mozilla/firefox/profiles.ini"),
                  "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=test\nIsRelative=1\nPath=test\nDefault=1\n"));
    const QByteArray port = QByteArray::number(proxy->serverPort());
    QVERIFY(write(QStringLiteral(".mozilla/firefox/test/user.js"),
                  "user_pref(\"network.proxy.type\", 1);\n"
                  "user_pref(\"network.proxy.http\", \"127.0.0.1\");\n"
                  "user_pref(\"network.proxy.http_port\", "
                      + port
                      + ");\n"
                        "user_pref(\"network.proxy.ssl\", \"127.0.0.1\");\n"
                        "user_pref(\"network.proxy.ssl_port\", "
                      + port
                      + ");\n"
                        "user_pref(\"network.proxy.no_proxies_on\", \"\");\n"
                        // It would rewrite the address to https first.
                        "user_pref(\"dom.security.https_first\", false);\n"
                        "user_pref(\"dom.security.https_first_schemeless\", false);\n"
                        "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                        "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                        "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                        "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                        "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                        "user_pref(\"network.captive-portal-service.enabled\", false);\n"
                        "user_pref(\"network.connectivity-service.enabled\", false);\n"
                        "user_pref(\"app.update.auto\", false);\n"
                        "user_pref(\"browser.safebrowsing.update.enabled\", false);\n"
                        "user_pref(\"extensions.update.enabled\", false);\n"
                        "user_pref(\"browser.tabs.warnOnClose\", false);\n"));

    environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "BROWSER", "DEFAULT_BROWSER", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("HOME"), home->path());
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    // The profile in profiles.ini, rather than one made for this installation.
    environment.insert(QStringLiteral("MOZ_LEGACY_PROFILES"), QStringLiteral("1"));
    desktop->prepare(environment);
    environment.remove(QStringLiteral("WAYLAND_DEBUG")); // the browser would log every message
}

void tst_Browser::cleanup()
{
    for (auto &process : processes) {
        process->kill();
        process->waitForFinished(Timeout);
    }
    processes.clear();
    // Again until none is left: a browser still starting up forks more
    // processes after the first round.
    const auto killBrowser = [this] {
        const QList<qint64> pids = browserProcesses(browserExecutable, home->path());
        for (qint64 pid : pids)
            ::kill(pid_t(pid), SIGKILL);
        return pids.isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(killBrowser(), Timeout);
    proxy.reset();
    home.reset();
}

// The pages, without the browser's own connections to its services.
QByteArrayList tst_Browser::pagesAskedFor() const
{
    QByteArrayList pages;
    for (const QByteArray &request : proxy->requests) {
        if (request.startsWith("GET "))
            pages.append(request);
    }
    return pages;
}

// A process of the user's, whose output goes where a terminal or the desktop
// would take it; with pipes, into pipes that the test closes as soon as the
// process has ended, as QProcess does.
QProcess *tst_Browser::newProcess(bool pipes)
{
    processes.emplace_back(new QProcess);
    QProcess *process = processes.back().get();
    process->setProcessEnvironment(environment);
    if (!pipes) {
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
    }
    return process;
}

QProcess *tst_Browser::start(const QString &program, const QStringList &arguments)
{
    QProcess *process = newProcess();
    process->start(program, arguments);
    return process->waitForStarted(Timeout) ? process : nullptr;
}

QProcess *tst_Browser::startNotice(bool pipes)
{
    QProcess *process = newProcess(pipes);
    startProgram(*process);
    return process->waitForStarted(Timeout) ? process : nullptr;
}

// The browser, running with a blank page in front; the process of its
// window, or 0 when it did not come up.
qint64 tst_Browser::startBrowser()
{
    if (!start(browserExecutable, {QStringLiteral("about:blank")}))
        return 0;
    // Up, as a user would find it: until Firefox has restored its session,
    // an address handed to it goes to the blank tab, which the start page
    // then loads over (on X11 in most runs when Yes came a second after the
    // window). Firefox notes the restore in the profile.
    QFile checkpoints(home->filePath(QStringLiteral(".mozilla/firefox/test/sessionCheckpoints.json")));
    QElapsedTimer timer;
    timer.start();
    while (!timer.hasExpired(60000)) {
        const qint64 pid = desktop->focusedWindow().pid;
        if (exeOf(pid) == browserExecutable && checkpoints.open(QIODevice::ReadOnly)) {
            const bool restored = checkpoints.readAll().contains("\"sessionstore-windows-restored\":true");
            checkpoints.close();
            if (restored)
                return pid;
        }
        QTest::qWait(100);
    }
    return 0;
}

// Another program's window, which has the focus, as the user was working in
// it when the notice came; high on the left, out of the notice's way. Empty
// when it did not come up.
QString tst_Browser::bringOtherWindowToFront()
{
    QProcess *other = startNotice();
    const QString window = other ? desktop->waitForWindow(*other).value(0) : QString();
    if (window.isEmpty() || !desktop->move(window, QPoint(40, 100)) || !desktop->activate(window))
        return QString();
    return window;
}

void tst_Browser::yes_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("pipes");
    QTest::addColumn<bool>("comingBack"); // to the notice by the click on Yes

    QTest::newRow("browser not running, click") << false << Action::ClickYes << false << false;
    QTest::newRow("browser not running, space") << false << Action::Space << false << false;
    QTest::newRow("browser running behind, click") << true << Action::ClickYes << false << false;
    QTest::newRow("browser running behind, space") << true << Action::Space << false << false;
    // The browser starts and lives on after the notice, whose pipes are gone.
    QTest::newRow("browser not running, click, output into pipes") << false << Action::ClickYes << true << false;
    // The user clicks back into the other window as the notice comes, and
    // later answers it with the one click that brings it back.
    QTest::newRow("browser not running, click coming back") << false << Action::ClickYes << false << true;
    QTest::newRow("browser running behind, click coming back") << true << Action::ClickYes << false << true;
}

void tst_Browser::yes()
{
    QFETCH(bool, running);
    QFETCH(Action, action);
    QFETCH(bool, pipes);
    QFETCH(bool, comingBack);

    const qint64 browser = running ? startBrowser() : 0;
    QVERIFY2(!running || browser != 0, "the browser did not come up");
    const QString other = bringOtherWindowToFront();
    QVERIFY2(!other.isEmpty(), "the other window did not come up");

    QProcess *notice = startNotice(pipes);
    QVERIFY(notice);
    const QString window = desktop->waitForWindow(*notice).value(0);
    QVERIFY(!window.isEmpty());
    QPoint yes;
    QPoint no;
    if (comingBack) {
        // Both in sight: the notice low on the right, once it is up, the
        // other high on the left.
        const QPoint aside(700, 600);
        QVERIFY(desktop->waitForButtons(window, &yes, &no));
        QVERIFY(desktop->move(window, aside));
        QTRY_VERIFY_WITH_TIMEOUT((desktop->geometry(window).topLeft() - aside).manhattanLength() < 60, Timeout);
        QVERIFY(desktop->clickAt(other, QPoint(100, 30))); // on its notice's text
        QTRY_VERIFY2_WITH_TIMEOUT(desktop->focusedWindow().pid != notice->processId(),
                                  qPrintable(desktop->name() + QStringLiteral(": the click left the notice focused")),
                                  Timeout);
        QTest::qWait(LookPause);
        QVERIFY(desktop->pointAt(window, yes));
        QTest::qWait(300);
    }
    QElapsedTimer sinceAction;
    qint64 stayed = -1;
    QObject thisRow; // the connection ends with the row
    connect(notice, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &thisRow,
            [&] { stayed = sinceAction.elapsed(); });
    // For docs/performance.md: how long the notice stayed after Yes.
    const auto reportStay = [&] {
        qInfo("the notice stayed %lld ms after the %s", stayed < 0 ? sinceAction.elapsed() : stayed,
              action == Action::Space ? "key" : "click");
    };
    sinceAction.start();
    QVERIFY(comingBack ? desktop->clickAt(window, yes) : desktop->act(action, window));

    if (running && !desktop->focusesActivatedWindows()) {
        // The page, in the running browser, which asks for attention: the
        // desktop took its token as valid but leaves the focus where it is.
        QTRY_VERIFY_WITH_TIMEOUT(desktop->asksForAttention(browser), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(pagesAskedFor().count("GET http://" UPDATE_NOTICE_DOWNLOAD_HOST "/software/"), 1,
                                  60000);
        QVERIFY2(ended(notice), "the notice did not end");
        QCOMPARE(notice->exitStatus(), QProcess::NormalExit);
        QCOMPARE(notice->exitCode(), 0);
        reportStay();
        return;
    }

    // The page, in front: the window with the focus is the browser's and
    // shows the page; a browser that was running shows it.
    const QString expected = QString::fromLatin1(PageTitle);
    QTRY_VERIFY2_WITH_TIMEOUT(
        desktop->focusedWindow().title.contains(expected),
        qPrintable(QStringLiteral("in front: \"%1\"; the browser asked for: %2")
                       .arg(desktop->focusedWindow().title, QString::fromLatin1(pagesAskedFor().join(", ")))),
        60000);
    const Desktop::Focused focused = desktop->focusedWindow();
    QCOMPARE(exeOf(focused.pid), browserExecutable);
    if (running)
        QCOMPARE(focused.pid, browser);
    QCOMPARE(proxy->requests.count("GET http://" UPDATE_NOTICE_DOWNLOAD_HOST "/software/"), 1);

    QVERIFY2(ended(notice), "the notice did not end");
    QCOMPARE(notice->exitStatus(), QProcess::NormalExit);
    QCOMPARE(notice->exitCode(), 0);
    reportStay();
}

void tst_Browser::no()
{
    QVERIFY(!bringOtherWindowToFront().isEmpty());
    QProcess *notice = startNotice();
    QVERIFY(notice);
    const QString window = desktop->waitForWindow(*notice).value(0);
    QVERIFY(!window.isEmpty());
    QVERIFY(desktop->act(Action::ClickNo, window));
    QVERIFY2(ended(notice), "the notice did not end");
    QCOMPARE(notice->exitCode(), 0);
    // Whatever the notice started would be running by now.
    QVERIFY(browserProcesses(browserExecutable, home->path()).isEmpty());
    QVERIFY(proxy->requests.isEmpty());
}

QTEST_MAIN(tst_Browser)
#include "tst_browser.moc"
