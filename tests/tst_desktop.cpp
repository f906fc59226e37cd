// The real program on a real desktop: run under scripts/desktops/with-x11.sh
// (Xvfb and a window manager), with-sway.sh (a headless sway), with-gnome.sh
// or with-kde.sh (GNOME Shell, KDE's KWin). The desktop driver plays the user;
// a stand-in xdg-open records what the desktop is asked to open. One table of
// cases for every desktop and every way of starting the program (see
// drivers/desktopdriver.h).

#include "desktopdriver.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cctype>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

using namespace DesktopDriver;

Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Opener)

namespace {

enum class Outcome { Notice, Offscreen, ToolkitError };

// After Yes on Wayland, where no browser takes the focus, the notice ends by
// itself after waiting for one, 8 s at most: an end that is not at once.
const int BrowserWait = 8000; // ms

// Where the notice's standard output and error go, as whoever starts it has
// them: a log file (as the tests keep them); pipes that the starter closes as
// soon as the notice has ended (as QProcess does); pipes that a starter reads
// to their end (as a shell's $(...) or Python's communicate() do); a terminal.
enum class Output { File, Pipes, ReadToEnd, Terminal };

// What the user does before answering: looks at the notice first; types on
// into another window as the notice comes mid-sentence, without a pause or
// with one; clicks where the notice then appears; clicks into another
// window once the notice is up, types there and comes back to the notice by
// a click on it; clicks on the notice again and again from the moment it is
// drawn.
enum class User { Looks, TypesThrough, TypesThroughWithPause, ClicksThrough, ClicksBack, ClicksImpatiently };

// Where the tests' text window (300 x 300) stands, out of the notice's way:
// the desktops here place the notice in the middle of the screen, or where
// there is room, and some keep a frame's invisible borders within the screen.
const QPoint TextWindowPlace(40, 200);
// How long the user who clicks back works in the other window first, and
// then how long the pointer rests on the button before the click.
const int AwayPause = 3000; // ms
const int AimPause = 300; // ms
// The impatient user's clicks, from the moment the buttons are drawn, and
// how soon one of them must have answered.
const int ImpatientStart = 400; // ms
const int ImpatientInterval = 500; // ms
const int ImpatientBound = 3000; // ms
// The typist's pause after the notice is up, to think.
const int ThinkingPause = 1300; // ms

// Ordinary typing, 8 characters a second, spaces and a Tab among them.
const int TypingInterval = 125; // ms
const QStringList Words = {QStringLiteral("the"), QStringLiteral("quick"), QStringLiteral("brown"),
                           QStringLiteral("fox"), QStringLiteral("jumps"), QStringLiteral("over"),
                           QStringLiteral("the"), QStringLiteral("lazy"),  QStringLiteral("dog")};

// The keys of a word and the space or Tab after it, as X names them.
QStringList keysOf(int word)
{
    QStringList keys;
    for (const QChar c : Words.at(word % Words.size()))
        keys.append(c);
    keys.append(word % 4 == 3 ? QStringLiteral("Tab") : QStringLiteral("space"));
    return keys;
}

QString textOf(int words)
{
    QString text;
    for (int word = 0; word < words; ++word)
        text += Words.at(word % Words.size()) + (word % 4 == 3 ? QLatin1Char('\t') : QLatin1Char(' '));
    return text;
}

// What the text window holds, as it wrote it to the file.
QString textIn(const QString &file)
{
    QFile text(file);
    return text.open(QIODevice::ReadOnly) ? QString::fromUtf8(text.readAll()) : QString();
}

// A terminal that the test holds the other side of.
class Terminal
{
public:
    Terminal()
        : master(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            slave = QFile::decodeName(ptsname(master));
    }
    ~Terminal()
    {
        if (master >= 0)
            ::close(master);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    QString device() const { return slave; }
    // What was written to the terminal since the last call.
    QByteArray read()
    {
        QByteArray shown;
        char buffer[4096];
        ssize_t size = 0;
        while ((size = ::read(master, buffer, sizeof buffer)) > 0)
            shown.append(buffer, int(size));
        return shown;
    }

private:
    int master;
    QString slave;
};

// One bash word for any bytes, so that the command line reaches the program
// byte for byte, whatever the encoding.
QByteArray quoted(const QByteArray &argument)
{
    QByteArray word = "$'";
    for (const char c : argument) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            word += c;
        else
            word += "\\x" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
    }
    return word + "'";
}

QByteArray commandLineOf(qint64 pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
}

// Everything the program wrote to stderr so far: reading it for a message must
// not take it from a later check.
QByteArray errorsOf(QProcess *program)
{
    const QString log = program->property("log").toString();
    if (!log.isEmpty()) {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    if (!program->property("pipes").toBool())
        return QByteArray(); // a terminal's, which the test reads itself
    const QByteArray errors = program->property("errors").toByteArray() + program->readAllStandardError();
    program->setProperty("errors", errors);
    return errors;
}

// Its end, for a failure's message (Qt's Wayland log can be long).
QByteArray lastErrorsOf(QProcess *program)
{
    return errorsOf(program).right(4000);
}

// How an ended program ended, and the end of what it said.
QByteArray endOf(QProcess *program)
{
    // After a crash, QProcess's exit code is the signal that ended the program.
    const QByteArray how = program->exitStatus() == QProcess::CrashExit
        ? "crashed (signal " + QByteArray::number(program->exitCode()) + ")"
        : "exited with " + QByteArray::number(program->exitCode());
    return how + "; its last output:\n" + lastErrorsOf(program);
}

// Whether the program has loaded the library: its code is mapped executable.
// Qt's plugin search also maps every plugin it looks at, read-only and only
// for a moment, to read its metadata; that is not loading it.
bool mapped(qint64 pid, const char *library)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QByteArrayList fields = line.simplified().split(' '); // address perms offset device inode path
        if (fields.size() >= 6 && fields.at(1).size() == 4 && fields.at(1).at(2) == 'x'
            && fields.at(5).contains(library))
            return true;
    }
    return false;
}

// Where a program that should have got further is: the stacks of its threads
// where gdb is installed, else what it waits for in the kernel; then the end of
// what it said.
QByteArray whereIs(QProcess *program)
{
    const QString pid = QString::number(program->processId());
    QByteArray where;
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (!gdb.isEmpty()) {
        QProcess trace;
        trace.start(gdb,
                    {QStringLiteral("-p"), pid, QStringLiteral("-batch"), QStringLiteral("-ex"),
                     QStringLiteral("thread apply all bt 25")});
        if (trace.waitForFinished(Timeout))
            where = trace.readAllStandardOutput().right(8000);
    }
    if (where.isEmpty()) {
        QFile wchan(QStringLiteral("/proc/%1/wchan").arg(pid));
        where = "waits in the kernel at " + (wchan.open(QIODevice::ReadOnly) ? wchan.readAll() : QByteArray("?"));
    }
    return where + "\nits last output:\n" + lastErrorsOf(program);
}

// Tokens the compositor issued to the program (Qt's Wayland log), less those
// the program spent on activating its own window: Qt 6.4 does that whenever the
// focus moves within a focused window after the first input, as when the
// compositor's activation reaches Qt only after a click on Yes.
QStringList unspentTokens(const QByteArray &log)
{
    const QString text = QString::fromLatin1(log);
    QStringList tokens;
    auto issued = QRegularExpression(QStringLiteral("xdg_activation_token_v1[@#]\\d+\\.done\\(\"([^\"]*)\"\\)"))
                      .globalMatch(text);
    while (issued.hasNext())
        tokens.append(issued.next().captured(1));
    auto spent
        = QRegularExpression(QStringLiteral("xdg_activation_v1[@#]\\d+\\.activate\\(\"([^\"]*)\"")).globalMatch(text);
    while (spent.hasNext())
        tokens.removeOne(spent.next().captured(1));
    return tokens;
}

// Whether the program changed its pointer's cursor after the last button
// press it was given (Qt's Wayland log): another picture on the cursor
// surface it set, or a new shape (cursor-shape-v1, Qt 6.7 and later).
bool cursorChangedAfterPress(const QByteArray &log)
{
    const QString text = QString::fromLatin1(log);
    const int press = text.lastIndexOf(QRegularExpression(QStringLiteral("wl_pointer[@#]\\d+\\.button\\([^)]*, 1\\)")));
    if (press < 0)
        return false;
    const QString after = text.mid(press);
    if (after.contains(QLatin1String("cursor_shape_device_v1")))
        return true;
    const QRegularExpressionMatch cursor
        = QRegularExpression(QStringLiteral(".*set_cursor\\(\\d+, (wl_surface[@#]\\d+),"),
                             QRegularExpression::DotMatchesEverythingOption)
              .match(text.left(press));
    if (!cursor.hasMatch())
        return false;
    const QRegularExpression attach(QRegularExpression::escape(cursor.captured(1))
                                    + QStringLiteral("\\.attach\\((wl_buffer[@#]\\d+)"));
    QString before;
    auto attached = attach.globalMatch(text.left(press));
    while (attached.hasNext())
        before = attached.next().captured(1);
    attached = attach.globalMatch(after);
    while (attached.hasNext()) {
        if (attached.next().captured(1) != before)
            return true;
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(Output)
Q_DECLARE_METATYPE(User)

class tst_Desktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void endings_data();
    void endings();
    void glIntegration_data();
    void glIntegration();
    void commandLines_data();
    void commandLines();
    void platformTheme();
    void twoInstances();
    void focusOnMap();
    void scaledOutput();
    void noDisplay();

private:
    QProcess *newProgram(Output output = Output::File);
    QProcess *start(const QStringList &arguments = QStringList(), Output output = Output::File);
    QString dir() const { return work->path(); }
    QString startBrowser();
    QProcess *startTextWindow(const QString &file);
    QStringList typeThrough(QProcess *program, const QString &typed, bool pause);
    void clickBack(QProcess *program, const QString &window, QProcess *text, const QString &typed, QPoint at);
    void clickImpatiently(QProcess *program, const QString &window, QPoint at);
    void browserTakesFocus(QProcess *program, const QString &browser);
    void verifyActivationToken(QProcess *program);
    void verifyStartupId(quint32 shown, quint32 ended);

    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<QTemporaryDir> work;
    QProcessEnvironment environment;
    std::vector<std::unique_ptr<QProcess>> programs;
    QProcess *reader = nullptr; // of the notice's output, with Output::ReadToEnd
    std::unique_ptr<Terminal> terminal; // the notice's, with Output::Terminal
};

void tst_Desktop::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"),
             "run me through one of scripts/desktops/, e.g. scripts/desktops/with-x11.sh");
    QVERIFY2(QFileInfo(programPath()).isFile(), qPrintable(programPath()));
    desktop = Desktop::create();
    for (const QString &tool : desktop->tools())
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), qPrintable(tool));
    if (programIsWindowsExe()) {
        QVERIFY2(QFileInfo(wineLoader()).isExecutable(), qPrintable(wineLoader()));
        const QByteArray failure = startWineSession();
        QVERIFY2(failure.isEmpty(), failure.constData());
    }
    qInfo("%s%s on %s", qPrintable(programPath()),
          programIsWindowsExe() ? qPrintable(QLatin1String(" under ") + wineLoader()) : "",
          qPrintable(desktop->name()));
}

void tst_Desktop::cleanupTestCase()
{
    if (programIsWindowsExe())
        endWineSession();
}

void tst_Desktop::init()
{
    work.reset(new QTemporaryDir);
    QVERIFY(work->isValid());
    environment = openerEnvironment(work->path(), *desktop);
}

void tst_Desktop::cleanup()
{
    for (auto &program : programs) {
        program->kill();
        program->waitForFinished(Timeout);
    }
    programs.clear();
    reader = nullptr;
    terminal.reset();
    QFile pidFile(work->filePath(QStringLiteral("slow.pid")));
    if (pidFile.open(QIODevice::ReadOnly))
        ::kill(pidFile.readAll().trimmed().toInt(), SIGTERM);
    work.reset();
}

// A process for the program, not started yet, whose output goes where the
// output says.
QProcess *tst_Desktop::newProgram(Output output)
{
    programs.emplace_back(new QProcess);
    QProcess *program = programs.back().get();
    program->setProcessEnvironment(environment);
    const QString log = work->filePath(QStringLiteral("program%1.log").arg(programs.size()));
    switch (output) {
    case Output::File:
        program->setProperty("log", log);
        program->setStandardOutputFile(QProcess::nullDevice());
        program->setStandardErrorFile(log);
        break;
    case Output::Pipes:
        program->setProperty("pipes", true);
        break;
    case Output::ReadToEnd:
        programs.emplace_back(new QProcess);
        reader = programs.back().get();
        reader->setStandardOutputFile(log);
        program->setProperty("log", log);
        program->setProcessChannelMode(QProcess::MergedChannels);
        program->setStandardOutputProcess(reader);
        break;
    case Output::Terminal:
        terminal.reset(new Terminal);
        program->setStandardOutputFile(terminal->device());
        program->setStandardErrorFile(terminal->device());
        break;
    }
    return program;
}

QProcess *tst_Desktop::start(const QStringList &arguments, Output output)
{
    QProcess *program = newProgram(output);
    startProgram(*program, arguments);
    if (reader)
        reader->start(QStringLiteral("/bin/cat"), QStringList());
    return program->waitForStarted(Timeout) && (!reader || reader->waitForStarted(Timeout)) ? program : nullptr;
}

// On Wayland the notice stays after Yes until the browser has taken the focus
// from it; a window of another program stands in for the browser's, and this
// is it. Empty elsewhere, or when it showed none.
QString tst_Desktop::startBrowser()
{
    if (!desktop->isWayland())
        return QString();
    QProcess *standIn = start();
    return standIn ? desktop->waitForWindow(*standIn).value(0) : QString();
}

// Another program's text window, once it has the keyboard, moved to its
// place (a window manager may put its frame there rather than the window).
QProcess *tst_Desktop::startTextWindow(const QString &file)
{
    programs.emplace_back(new QProcess);
    QProcess *text = programs.back().get();
    text->setStandardOutputFile(QProcess::nullDevice());
    text->setStandardErrorFile(work->filePath(QStringLiteral("textwindow.log")));
    text->start(QStringLiteral(UPDATE_NOTICE_TEXTWINDOW), {file});
    if (!text->waitForStarted(Timeout)
        || !QTest::qWaitFor([&] { return desktop->focusedWindow().pid == text->processId(); }, Timeout))
        return nullptr;
    // A busy desktop may list the window a little after it has the keyboard.
    QString window;
    const bool listed = QTest::qWaitFor(
        [&] {
            window = desktop->windowsTitled(text->processId(), QStringLiteral("Text")).value(0);
            return !window.isEmpty();
        },
        Timeout);
    if (!listed || !desktop->move(window, TextWindowPlace)
        || !QTest::qWaitFor(
            [&] { return (desktop->geometry(window).topLeft() - TextWindowPlace).manhattanLength() < 60; }, Timeout)) {
        qWarning("the text window is at (%d, %d), not where it was moved", desktop->geometry(window).x(),
                 desktop->geometry(window).y());
        return nullptr;
    }
    return text;
}

// After Yes: once the opener has been asked, the browser takes the focus; the
// notice must have waited for it.
void tst_Desktop::browserTakesFocus(QProcess *program, const QString &browser)
{
    if (browser.isEmpty())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(!openerCalls(dir()).isEmpty(), Timeout);
    QVERIFY2(program->state() == QProcess::Running, "the notice ended before the browser took the focus");
    QVERIFY(desktop->activate(browser));
}

// On Wayland the browser must get the activation token that the compositor
// issued for the notice when Yes was pressed (Qt 6.5 and later ask for it,
// the program asks with older Qts), so that it may come to the front;
// elsewhere it gets none.
void tst_Desktop::verifyActivationToken(QProcess *program)
{
    const QStringList tokens = unspentTokens(errorsOf(program));
    const QByteArray token = openerRecord(dir(), QStringLiteral("token"));
    if (tokens.isEmpty()) {
        QVERIFY2(!desktop->isWayland(), "no activation token was asked for");
        QVERIFY2(token.isNull(), token.constData());
        return;
    }
    QCOMPARE(tokens.size(), 1);
    QVERIFY(!tokens.first().isEmpty());
    QCOMPARE(QString::fromLatin1(token), tokens.first());
}

// On X11 the browser must get a startup notification id that carries the X
// server's time of the user's action, as freedesktop.org's startup
// notification protocol has it: "<unique>_TIME<timestamp>", which falls between
// the notice's appearance and its end. Elsewhere it gets none.
void tst_Desktop::verifyStartupId(quint32 shown, quint32 ended)
{
    const QByteArray id = openerRecord(dir(), QStringLiteral("startup"));
    if (!shown) {
        QVERIFY2(id.isNull(), id.constData());
        return;
    }
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("^[^ ]+_TIME([0-9]+)$")).match(QString::fromLatin1(id));
    QVERIFY2(match.hasMatch(), id.isNull() ? "no startup id" : id.constData());
    const quint32 time = match.captured(1).toUInt();
    QVERIFY2(time >= shown && time <= ended,
             qPrintable(QStringLiteral("the user's time %1, not between %2 and %3").arg(time).arg(shown).arg(ended)));
}

void tst_Desktop::endings_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<Opener>("opener");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("calls");
    QTest::addColumn<Output>("output");
    QTest::addColumn<User>("user");

    const QStringList none;
    const Output file = Output::File;
    const User looks = User::Looks;
    QTest::newRow("mouse on Yes") << Action::ClickYes << Opener::Records << none << 1 << file << looks;
    QTest::newRow("mouse on No") << Action::ClickNo << Opener::Records << none << 0 << file << looks;
    QTest::newRow("space on the initial focus, Yes") << Action::Space << Opener::Records << none << 1 << file << looks;
    QTest::newRow("tab then space, No") << Action::TabSpace << Opener::Records << none << 0 << file << looks;
    QTest::newRow("return and enter press nothing")
        << Action::ReturnEnterThenClose << Opener::Records << none << 0 << file << looks;
    QTest::newRow("title-bar close") << Action::Close << Opener::Records << none << 0 << file << looks;
    QTest::newRow("Yes with no opener on PATH") << Action::ClickYes << Opener::Missing << none << 0 << file << looks;
    QTest::newRow("Yes with a failing opener") << Action::ClickYes << Opener::Fails << none << 1 << file << looks;
    QTest::newRow("Yes with a slow opener") << Action::ClickYes << Opener::Slow << none << 1 << file << looks;

    // However the notice was started, the browser that Yes starts neither
    // keeps the starter waiting nor dies when the starter closes its end.
    QTest::newRow("Yes, output into pipes closed at the end")
        << Action::ClickYes << Opener::Warns << none << 1 << Output::Pipes << looks;
    QTest::newRow("Yes, output read to its end")
        << Action::Space << Opener::Warns << none << 1 << Output::ReadToEnd << looks;
    QTest::newRow("Yes with no opener, from a terminal")
        << Action::ClickYes << Opener::Missing << none << 0 << Output::Terminal << looks;

    // Started while its user is busy in another window, the notice takes
    // no key or click meant for that window as an answer; one made after
    // looking at it is taken as always, and so is the first click aimed at
    // it.
    QTest::newRow("typing through, then space, Yes")
        << Action::Space << Opener::Records << none << 1 << file << User::TypesThrough;
    QTest::newRow("typing through with a pause, then space, Yes")
        << Action::Space << Opener::Records << none << 1 << file << User::TypesThroughWithPause;
    QTest::newRow("clicking through, then mouse on Yes")
        << Action::ClickYes << Opener::Records << none << 1 << file << User::ClicksThrough;
    QTest::newRow("clicking back, mouse on No")
        << Action::ClickNo << Opener::Records << none << 0 << file << User::ClicksBack;
    QTest::newRow("clicking back, mouse on Yes")
        << Action::ClickYes << Opener::Records << none << 1 << file << User::ClicksBack;
    QTest::newRow("impatient clicks on No")
        << Action::ClickNo << Opener::Records << none << 0 << file << User::ClicksImpatiently;

    const QStringList unknown = {QStringLiteral("--help"), QStringLiteral("-x"), QStringLiteral("--host=evil.example"),
                                 QStringLiteral("http://evil.example/"), QStringLiteral("")};
    QTest::newRow("unknown arguments, Yes") << Action::ClickYes << Opener::Records << unknown << 1 << file << looks;
    QTest::newRow("unknown arguments, No") << Action::ClickNo << Opener::Records << unknown << 0 << file << looks;
    const QStringList nonAscii = {QString::fromUtf8("–ünïcødé"), QString::fromUtf8("日本語"), QString::fromUtf8("😀")};
    QTest::newRow("non-ASCII arguments, Yes") << Action::Space << Opener::Records << nonAscii << 1 << file << looks;
}

// The notice comes while the user types a sentence into another program's
// window, and the user types on for a few words, and then, where the row
// asks, stops to think and goes on with a word. The notice's one window,
// once the typing is done.
QStringList tst_Desktop::typeThrough(QProcess *program, const QString &typed, bool pause)
{
    int words = 2; // typed before the notice was started
    QStringList windows;
    QElapsedTimer timer;
    timer.start();
    for (int after = 0; after < 3 && !timer.hasExpired(Timeout); ++words) {
        if (!desktop->startTyping(keysOf(words), TypingInterval) || !desktop->waitForTyping())
            return QStringList();
        if (windows.isEmpty())
            windows = desktop->windowsOf(program->processId());
        else
            ++after;
    }
    if (windows.size() != 1)
        return windows;
    if (pause) {
        QTest::qWait(ThinkingPause);
        if (!desktop->startTyping(keysOf(words++), TypingInterval) || !desktop->waitForTyping())
            return QStringList();
    }
    // It took the keyboard on the way: the text window lost at least the
    // last word and its space (a slow one may also miss the first key).
    const QString received = textIn(typed);
    const QString sent = textOf(words);
    if (received.size() < 4 || received.size() > sent.size() - 4) {
        qWarning("typed \"%s\", received \"%s\"", qPrintable(sent), qPrintable(received));
        return QStringList();
    }
    return windows;
}

// The notice is up and has the keyboard; the user clicks into the text
// window, which takes it (the notice stays in sight), types a word there,
// and a while later moves the pointer onto the point and clicks there once,
// the desktop left to decide what the pointer and the click do first.
void tst_Desktop::clickBack(QProcess *program, const QString &window, QProcess *text, const QString &typed, QPoint at)
{
    const QString textWindow = desktop->windowsTitled(text->processId(), QStringLiteral("Text")).value(0);
    QVERIFY(!textWindow.isEmpty());
    const QRect textArea = desktop->geometry(textWindow);
    QRect notice = desktop->geometry(window);
    // Both in sight: where the desktop put the notice over the text window
    // (mutter may), the user moves it aside first.
    if (notice.intersects(textArea.adjusted(-10, -40, 10, 10))) {
        const QPoint aside(700, 600);
        QVERIFY(desktop->move(window, aside));
        QTRY_VERIFY_WITH_TIMEOUT((desktop->geometry(window).topLeft() - aside).manhattanLength() < 60, Timeout);
        notice = desktop->geometry(window);
    }
    QVERIFY2(!notice.intersects(textArea.adjusted(-10, -40, 10, 10)),
             qPrintable(QStringLiteral("the notice came up at (%1, %2), over the text window at (%3, %4)")
                            .arg(notice.x())
                            .arg(notice.y())
                            .arg(textArea.x())
                            .arg(textArea.y())));
    QVERIFY(desktop->clickAt(textWindow, QPoint(textArea.width() / 2, textArea.height() / 2)));
    QTRY_COMPARE_WITH_TIMEOUT(desktop->focusedWindow().pid, text->processId(), Timeout);
    QVERIFY(desktop->startTyping(keysOf(0), TypingInterval) && desktop->waitForTyping());
    QTRY_COMPARE_WITH_TIMEOUT(textIn(typed), textOf(1), Timeout);
    QCOMPARE(desktop->windowsOf(program->processId()), QStringList{window});
    QTest::qWait(AwayPause);
    QVERIFY(desktop->pointAt(window, at));
    QTest::qWait(AimPause);
    QVERIFY(desktop->clickAt(window, at));
}

// The user moves the pointer onto the point as the buttons are drawn and,
// from a moment later, clicks there every half second, and must be answered
// within a few clicks.
void tst_Desktop::clickImpatiently(QProcess *program, const QString &window, QPoint at)
{
    QElapsedTimer sinceDrawn;
    sinceDrawn.start();
    QVERIFY(desktop->pointAt(window, at));
    for (int click = 0; ImpatientStart + click * ImpatientInterval < ImpatientBound; ++click) {
        const qint64 due = ImpatientStart + click * ImpatientInterval;
        if (program->waitForFinished(int(qMax<qint64>(1, due - sinceDrawn.elapsed()))))
            return;
        if (!desktop->clickAt(window, at)) {
            // The click before answered: the window is gone, the program ends
            // a moment later.
            QVERIFY2(program->waitForFinished(Timeout), "a click failed, and the notice did not end");
            return;
        }
    }
    QVERIFY2(program->waitForFinished(Timeout),
             qPrintable(QStringLiteral("clicks every %1 ms did not answer the notice").arg(ImpatientInterval)));
}

void tst_Desktop::endings()
{
    QFETCH(Action, action);
    QFETCH(Opener, opener);
    QFETCH(QStringList, arguments);
    QFETCH(int, calls);
    QFETCH(Output, output);
    QFETCH(User, user);
    if (output == Output::Terminal && programIsWindowsExe())
        QSKIP("Qt for Windows warns of nothing when no browser opens");
    if ((output == Output::Pipes || output == Output::ReadToEnd) && programIsWindowsExe())
        QSKIP("Wine hands its own Unix output on to the Unix opener that winebrowser starts; "
              "Windows' ShellExecute passes the programs it starts no handles");

    QVERIFY(installOpener(dir(), opener));
    // Where no browser comes, the notice ends by itself a little later. A
    // slow opener is a browser that takes its time to come.
    const bool browserComes = desktop->isWayland() && calls && opener != Opener::Fails;
    const QString browser = browserComes ? startBrowser() : QString();
    QVERIFY(browserComes == !browser.isEmpty());
    if (output == Output::Terminal) // that no one reads: it would fill up with Wayland's log
        environment.remove(QStringLiteral("WAYLAND_DEBUG"));
    const bool typesThrough = user == User::TypesThrough || user == User::TypesThroughWithPause;
    const QString typed = work->filePath(QStringLiteral("typed"));
    QProcess *text = nullptr;
    if (typesThrough || user == User::ClicksBack) {
        text = startTextWindow(typed);
        QVERIFY(text);
    }
    if (typesThrough) {
        for (int word = 0; word < 2; ++word)
            QVERIFY(desktop->startTyping(keysOf(word), TypingInterval) && desktop->waitForTyping());
    }
    QProcess *program = start(arguments, output);
    QVERIFY(program);

    const QStringList windows = typesThrough ? typeThrough(program, typed, user == User::TypesThroughWithPause)
                                             : desktop->waitForWindow(*program);
    QVERIFY2(windows.size() == 1,
             program->state() == QProcess::Running ? lastErrorsOf(program).constData()
                                                   : ("it ended: " + endOf(program)).constData());
    QCOMPARE(desktop->windowSize(windows.first()), QSize(495, 188));
    const quint32 shown = programIsWindowsExe() ? 0 : desktop->serverTime();
    QPoint yes;
    QPoint no;
    switch (user) {
    case User::ClicksThrough:
        QVERIFY(desktop->act(Action::ClickYes, windows.first(), Pace::AtOnce));
        break;
    case User::ClicksBack:
    case User::ClicksImpatiently:
        QVERIFY2(desktop->waitForButtons(windows.first(), &yes, &no), "the buttons were not drawn");
        QVERIFY(action == Action::ClickYes || action == Action::ClickNo);
        if (user == User::ClicksBack)
            clickBack(program, windows.first(), text, typed, action == Action::ClickYes ? yes : no);
        else
            clickImpatiently(program, windows.first(), action == Action::ClickYes ? yes : no);
        if (QTest::currentTestFailed())
            return;
        break;
    default:
        break;
    }
    if (typesThrough || user == User::ClicksThrough) { // and nothing came of it
        QTest::qWait(Timeout / 20);
        QVERIFY2(program->state() == QProcess::Running, endOf(program).constData());
        QCOMPARE(openerCalls(dir()), QByteArray());
        QCOMPARE(desktop->windowsOf(program->processId()), windows);
    }

    if (user != User::ClicksBack && user != User::ClicksImpatiently)
        QVERIFY(desktop->act(action, windows.first()));
    browserTakesFocus(program, browser);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(program->state() == QProcess::NotRunning || program->waitForFinished(Timeout + BrowserWait),
             "the program did not end");
    QVERIFY2(program->exitStatus() == QProcess::NormalExit && program->exitCode() == 0, endOf(program).constData());
    if (output == Output::ReadToEnd) // while the opener goes on writing
        QVERIFY2(reader->state() == QProcess::NotRunning || reader->waitForFinished(1000),
                 "the notice's output did not end within a second of the notice");

    QTRY_VERIFY_WITH_TIMEOUT(!openerRunning(dir()), Timeout);
    QVERIFY2(openerCalls(dir()) == (calls ? expectedCall() : QByteArray()),
             ("the opener got \"" + openerCalls(dir()) + "\"; the notice's log ends:\n" + lastErrorsOf(program))
                 .constData());
    if (opener == Opener::Slow) // still busy: the program did not wait for it
        QVERIFY(QFile::exists(work->filePath(QStringLiteral("slow.pid"))));
    if (opener == Opener::Warns) {
        // Every warning went somewhere, and it runs on, as a browser would.
        QTRY_VERIFY2_WITH_TIMEOUT(!openerRecord(dir(), QStringLiteral("wrote")).isNull(),
                                  "the opener did not live through its warnings", Timeout);
        QCOMPARE(openerRecord(dir(), QStringLiteral("wrote")), QByteArray("0\n"));
        QCOMPARE(::kill(openerRecord(dir(), QStringLiteral("slow.pid")).trimmed().toInt(), 0), 0);
    }
    if (output == Output::Terminal) { // Qt's own warning, written after Yes
        const QByteArray shown = terminal->read();
        QVERIFY2(shown.contains("Unable to detect a web browser"), shown.constData());
    }
    if (calls && output == Output::File) // the compositor's part is in the notice's log
        verifyActivationToken(program);
    if (calls)
        verifyStartupId(shown, shown ? desktop->serverTime() : 0);
    // Waiting for the browser, the notice shows that it is busy, with a Qt
    // that can animate the cursor safely.
    if (QT_VERSION >= QT_VERSION_CHECK(6, 6, 1) && !browser.isEmpty() && action == Action::ClickYes
        && output == Output::File)
        QVERIFY2(cursorChangedAfterPress(errorsOf(program)), "no busy cursor over the notice after Yes");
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
    if (desktop->isWayland() || programIsWindowsExe())
        QSKIP("only Qt's X11 plugin reads QT_XCB_GL_INTEGRATION");

    const QString name = QStringLiteral("QT_XCB_GL_INTEGRATION");
    environment.remove(name);
    if (!value.isNull())
        environment.insert(name, QString::fromLatin1(value));
#ifdef UPDATE_NOTICE_SANITIZED
    // Mesa, which GLX loads, has no frame pointers and is unloaded before the
    // leak check: only whole stacks reach libGLX_mesa, by which the leak
    // suppressions know its own leak.
    if (glxLoaded) {
        const QString options = QStringLiteral("ASAN_OPTIONS");
        environment.insert(options, environment.value(options) + QLatin1String(":fast_unwind_on_malloc=0"));
    }
#endif
    QVERIFY(installOpener(dir(), Opener::Records));
    QProcess *program = start();
    QVERIFY(program);

    const QStringList windows = desktop->waitForWindow(*program);
    QVERIFY2(windows.size() == 1, lastErrorsOf(program).constData());
    // Nothing of the notice's own asks Qt 6 for OpenGL, but Plasma 6's
    // platform theme does, and its start takes no longer for it.
    if (QT_VERSION_MAJOR == 5 || value == "none" || !mapped(program->processId(), "KDEPlasmaPlatformTheme6"))
        QCOMPARE(mapped(program->processId(), "glx-integration"), glxLoaded);

    QVERIFY(desktop->act(Action::ClickYes, windows.first()));
    QVERIFY(program->waitForFinished(Timeout));
    QCOMPARE(program->exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!openerRunning(dir()), Timeout);
    QCOMPARE(openerCalls(dir()), expectedCall());

    QFile seen(work->filePath(QStringLiteral("gl")));
    QCOMPARE(seen.exists(), !value.isNull());
    if (seen.open(QIODevice::ReadOnly))
        QCOMPARE(seen.readAll(), value);
}

void tst_Desktop::commandLines_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<Outcome>("outcome");

    QTest::newRow("100000 arguments") << QByteArrayList().toVector().fill("x", 100000).toList() << Outcome::Notice;
    QTest::newRow("one argument of 128 KiB, the most Linux takes")
        << QByteArrayList{QByteArray(128 * 1024 - 1, 'x')} << Outcome::Notice;
    QTest::newRow("200 arguments of 8 KiB")
        << QByteArrayList().toVector().fill(QByteArray(8192, '-'), 200).toList() << Outcome::Notice;
    const QByteArrayList notUtf8 = {"\xff\xfe", "caf\xe9", "\xc0\xaf", "\xed\xa0\x80", "a\x80z", "\x01\x1b[2J"};
    QTest::newRow("not UTF-8") << notUtf8 << Outcome::Notice;
    const QByteArrayList lookalikes = {"--url=http://evil.example/",
                                       "http://evil.example/",
                                       "file:///etc/passwd",
                                       "--host",
                                       "evil.example",
                                       "-h",
                                       "--version",
                                       "--"};
    QTest::newRow("addresses and would-be options") << lookalikes << Outcome::Notice;
    QTest::newRow("-style fusion") << QByteArrayList{"-style", "fusion"} << Outcome::Notice;
    QTest::newRow("-reverse") << QByteArrayList{"-reverse"} << Outcome::Notice;
    QTest::newRow("-platform offscreen") << QByteArrayList{"-platform", "offscreen"} << Outcome::Offscreen;
    QTest::newRow("-platform nosuchplatform") << QByteArrayList{"-platform", "nosuchplatform"} << Outcome::ToolkitError;
}

// Odd command lines, byte for byte: the toolkit takes its own options, the
// program takes none, and nothing changes the notice or the address.
void tst_Desktop::commandLines()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(Outcome, outcome);
    if (programIsWindowsExe())
        QSKIP("Wine rewrites the command line into a Windows one; endings() gives the .exe odd arguments");

    const QByteArray binary = QFile::encodeName(programPath());
    QByteArray script = "exec '" + binary + "'";
    for (const QByteArray &argument : arguments)
        script += ' ' + quoted(argument);
    const QString browser = outcome == Outcome::Notice ? startBrowser() : QString();
    QVERIFY(browser.isEmpty() == (outcome != Outcome::Notice || !desktop->isWayland()));
    QFile file(work->filePath(QStringLiteral("start.sh")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(script + '\n'), qint64(script.size() + 1));
    file.close();
    QVERIFY(installOpener(dir(), Opener::Records));
    QProcess *program = newProgram();
    program->start(QStringLiteral("/bin/bash"), {file.fileName()});
    QVERIFY(program->waitForStarted(Timeout));
    QByteArray commandLine = binary + '\0';
    for (const QByteArray &argument : arguments)
        commandLine += argument + '\0';

    switch (outcome) {
    case Outcome::Notice: {
        const QStringList windows = desktop->waitForWindow(*program);
        QVERIFY2(windows.size() == 1, lastErrorsOf(program).constData());
        QCOMPARE(desktop->windowSize(windows.first()), QSize(495, 188));
        QVERIFY(commandLineOf(program->processId()) == commandLine); // too long to print
        QVERIFY(desktop->act(Action::Space, windows.first())); // Yes has the focus, in either direction
        browserTakesFocus(program, browser);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(program->state() == QProcess::NotRunning || program->waitForFinished(Timeout),
                 "the program did not end");
        QVERIFY2(program->exitStatus() == QProcess::NormalExit && program->exitCode() == 0, endOf(program).constData());
        QTRY_VERIFY_WITH_TIMEOUT(!openerRunning(dir()), Timeout);
        QCOMPARE(openerCalls(dir()), expectedCall());
        break;
    }
    case Outcome::Offscreen:
        // Runs, but on no screen that a user could see or the test could press.
        if (!QTest::qWaitFor(
                [&] {
                    return program->state() != QProcess::Running || mapped(program->processId(), "libqoffscreen.so");
                },
                Timeout))
            QFAIL(("the offscreen plugin was not loaded; the program:\n" + whereIs(program)).constData());
        QVERIFY2(program->state() == QProcess::Running, lastErrorsOf(program).constData());
        QCOMPARE(commandLineOf(program->processId()), commandLine);
        QVERIFY(!mapped(program->processId(), desktop->pluginLibrary()));
        QCOMPARE(desktop->windowsOf(program->processId()), QStringList());
        QCOMPARE(program->state(), QProcess::Running);
        break;
    case Outcome::ToolkitError: {
        QVERIFY2(program->waitForFinished(Timeout), "the program hangs");
        QVERIFY(program->exitStatus() == QProcess::CrashExit || program->exitCode() != 0);
        const QByteArray errors = errorsOf(program);
        QVERIFY2(errors.contains("Could not find the Qt platform plugin \"nosuchplatform\""), errors.constData());
        QCOMPARE(openerCalls(dir()), QByteArray());
        break;
    }
    }
}

// Where the desktop restyles Qt programs (KDE Plasma; on X11 also GTK's
// desktops, through Qt's gtk3 theme), the notice is one of them, and still
// works.
void tst_Desktop::platformTheme()
{
    const QByteArray theme = desktop->themeLibrary();
    if (theme.isEmpty())
        QSKIP("this desktop has no platform theme of its own for Qt");
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    const QDir plugins(QLibraryInfo::location(QLibraryInfo::PluginsPath) + QLatin1String("/platformthemes"));
#else
    const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QLatin1String("/platformthemes"));
#endif
    if (plugins.entryList({QString::fromLatin1(theme + '*')}).isEmpty())
        QSKIP(qPrintable(QStringLiteral("no %1 for this Qt in %2").arg(QLatin1String(theme), plugins.path())));
    QVERIFY(installOpener(dir(), Opener::Records));
    QProcess *program = start();
    QVERIFY(program);

    const QStringList windows = desktop->waitForWindow(*program);
    QVERIFY2(windows.size() == 1, lastErrorsOf(program).constData());
    QVERIFY2(mapped(program->processId(), theme), theme.constData());
    QCOMPARE(desktop->windowSize(windows.first()), QSize(495, 188));
    QVERIFY(desktop->act(Action::ClickNo, windows.first()));
    QVERIFY2(program->waitForFinished(Timeout), "the program did not end");
    QCOMPARE(program->exitCode(), 0);
    QCOMPARE(openerCalls(dir()), QByteArray());
}

void tst_Desktop::twoInstances()
{
    QVERIFY(installOpener(dir(), Opener::Records));
    const QString browser = startBrowser();
    QVERIFY(browser.isEmpty() == !desktop->isWayland());
    QProcess *first = start();
    QProcess *second = start();
    QVERIFY(first && second);

    const QStringList firstWindows = desktop->waitForWindow(*first);
    const QStringList secondWindows = desktop->waitForWindow(*second);
    QCOMPARE(firstWindows.size(), 1);
    QCOMPARE(secondWindows.size(), 1);
    QVERIFY(firstWindows.first() != secondWindows.first());

    QVERIFY(desktop->act(Action::Close, firstWindows.first()));
    QVERIFY(first->waitForFinished(Timeout));
    QCOMPARE(first->exitCode(), 0);
    QCOMPARE(desktop->windowsOf(second->processId()), secondWindows); // the other one stays

    QVERIFY(desktop->act(Action::ClickYes, secondWindows.first()));
    browserTakesFocus(second, browser);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(second->state() == QProcess::NotRunning || second->waitForFinished(Timeout));
    QCOMPARE(second->exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!openerRunning(dir()), Timeout);
    QCOMPARE(openerCalls(dir()), expectedCall());
}

// A notice started while an earlier one has the focus: where the desktop
// gives a new window the keyboard, the keys a user types next go to the new
// notice, not to the one behind it.
void tst_Desktop::focusOnMap()
{
    if (!desktop->focusesNewWindows())
        QSKIP("this desktop decides by more than the order of the windows");
    QVERIFY(installOpener(dir(), Opener::Records));
    QProcess *first = start();
    QVERIFY(first);
    const QStringList firstWindows = desktop->waitForWindow(*first);
    QCOMPARE(firstWindows.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(desktop->hasFocus(firstWindows.first()), Timeout);

    QProcess *second = start();
    QVERIFY(second);
    const QStringList secondWindows = desktop->waitForWindow(*second);
    QCOMPARE(secondWindows.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(desktop->hasFocus(secondWindows.first()), Timeout);
    QVERIFY(!desktop->hasFocus(firstWindows.first()));

    for (QProcess *program : {second, first}) {
        QVERIFY(desktop->act(Action::ClickNo, desktop->windowsOf(program->processId()).value(0)));
        QVERIFY2(program->waitForFinished(Timeout), "the program did not end");
        QCOMPARE(program->exitCode(), 0);
    }
    QCOMPARE(openerCalls(dir()), QByteArray());
}

// On an output scaled by 2, as on a high-DPI screen, the window keeps its size
// in the desktop's units, draws every pixel of the screen (not a blown-up
// picture of half as many), and its buttons still work.
void tst_Desktop::scaledOutput()
{
    if (!desktop->setOutputScale(2))
        QSKIP("only on sway and KWin do the tests set the scale of the output");
    const auto restore = qScopeGuard([this] { desktop->setOutputScale(1); });
    QVERIFY(installOpener(dir(), Opener::Records));
    const QString browser = startBrowser();
    QVERIFY(!browser.isEmpty());
    QProcess *program = start();
    QVERIFY(program);

    const QStringList windows = desktop->waitForWindow(*program);
    QVERIFY2(windows.size() == 1, lastErrorsOf(program).constData());
    QCOMPARE(desktop->windowSize(windows.first()), QSize(495, 188));
    QImage picture;
    QPoint yes;
    QPoint no;
    QTRY_VERIFY_WITH_TIMEOUT(findButtons(picture = desktop->grab(windows.first()), &yes, &no), Timeout);
    QCOMPARE(picture.size(), QSize(990, 376));
    // A picture drawn at 1x and blown up has every 2x2 block of one colour.
    int detailed = 0;
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QRgb pixel = image.pixel(x, y);
            detailed += image.pixel(x + 1, y) != pixel || image.pixel(x, y + 1) != pixel
                || image.pixel(x + 1, y + 1) != pixel;
        }
    }
    QVERIFY2(detailed > 500, qPrintable(QString::number(detailed)));

    QVERIFY(desktop->act(Action::ClickYes, windows.first()));
    browserTakesFocus(program, browser);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(program->state() == QProcess::NotRunning || program->waitForFinished(Timeout), "the program did not end");
    QCOMPARE(program->exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!openerRunning(dir()), Timeout);
    QCOMPARE(openerCalls(dir()), expectedCall());
}

void tst_Desktop::noDisplay()
{
    if (programIsWindowsExe())
        QSKIP("Wine needs a display of its own before the program starts");
    // As outside any desktop session: a Wayland session type alone has Qt
    // look for a compositor's default socket.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("XDG_SESSION_TYPE"));
    QProcess *program = start();
    QVERIFY(program);
    QVERIFY2(program->waitForFinished(Timeout), "the program hangs without a display");
    QVERIFY(program->exitStatus() == QProcess::CrashExit || program->exitCode() != 0);
    const QByteArray errors = errorsOf(program);
    QVERIFY2(errors.contains("could not connect to display"), errors.constData());
}

QTEST_MAIN(tst_Desktop)
#include "tst_desktop.moc"
