#include "desktopdriver.h"

#include "config.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPair>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QVariant>

using namespace DesktopDriver;

#ifdef UPDATE_NOTICE_SANITIZED
const int InstrumentedSlowdown = 6;
#else
const int InstrumentedSlowdown = 1;
#endif
// Wine takes 1 s to show the notice where Linux takes 0.25 s, and it slows
// down more on a busy machine: with ten CPU-bound loops beside, 6 to 11 s.
const int WineSlowdown = 3;
const int DesktopDriver::Timeout = 10000 * InstrumentedSlowdown * (programIsWindowsExe() ? WineSlowdown : 1)
    * qMax(1, qEnvironmentVariableIntValue("UPDATE_NOTICE_SLOWDOWN"));

const int DesktopDriver::LookPause = 1500; // ms

namespace {

// The notice's fixed content area: the window is 4 pixels wider and 7 taller,
// and the two buttons sit at its bottom right, 6 pixels apart.
const int ContentWidth = 491;
const int BelowContent = 188 - 181;
const int ButtonSpacing = 6;

QString findExecutable(const QString &name)
{
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? name : found;
}

bool findButtonsLeftToRight(const QImage &image, QPoint *yes, QPoint *no)
{
    const int bottom = image.height() - BelowContent; // the buttons' lower edge
    if (image.width() < ContentWidth || bottom < 20)
        return false;

    // The buttons' width depends on the style and fonts that the program got,
    // so look: from the right edge of the content, No, a gap as wide as the
    // spacing, then Yes, each column of a button drawn in the band just above
    // the buttons' lower edge, and the window's background left of them.
    const QRgb background = image.pixel(4, bottom - 6);
    const auto drawn = [&](int x) {
        for (int y = bottom - 12; y < bottom; ++y) {
            if (image.pixel(x, y) != background)
                return true;
        }
        return false;
    };
    const auto skip = [&](int x, bool isDrawn) {
        while (x >= 0 && drawn(x) == isDrawn)
            --x;
        return x;
    };
    const int noRight = skip(ContentWidth - 1, false);
    const int gapRight = skip(noRight, true);
    const int yesRight = skip(gapRight, false);
    const int yesLeft = skip(yesRight, true) + 1;
    const int gap = gapRight - yesRight;
    if (noRight < ContentWidth - 4 || noRight - gapRight < 16 || gap < ButtonSpacing || gap > ButtonSpacing + 2
        || yesRight - yesLeft < 15 || yesLeft < 4)
        return false;
    *no = QPoint((noRight + gapRight + 1) / 2, bottom - 6);
    *yes = QPoint((yesRight + yesLeft) / 2, bottom - 6);
    return true;
}

} // namespace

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

std::unique_ptr<Desktop> Desktop::create()
{
    const QString desktop = qEnvironmentVariable("UPDATE_NOTICE_DESKTOP");
    if (desktop == QLatin1String("gnome"))
        return createGnomeDesktop();
    if (desktop == QLatin1String("kde"))
        return createKdeDesktop();
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return createSwayDesktop();
    return createX11Desktop();
}

QStringList Desktop::waitForWindow(QProcess &program)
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

bool Desktop::waitForButtons(const QString &window, QPoint *yes, QPoint *no)
{
    // A desktop may list a window before it shows it or sends it input.
    QElapsedTimer timer;
    timer.start();
    while (!findButtons(grab(window), yes, no)) {
        if (timer.hasExpired(Timeout))
            return false;
    }
    return true;
}

bool Desktop::act(Action action, const QString &window, Pace pace)
{
    QPoint yes;
    QPoint no;
    if (!waitForButtons(window, &yes, &no))
        return false;
    // Closing it is no answer that the notice holds back.
    if (pace == Pace::Looked && action != Action::Close) {
        if (!activate(window))
            return false;
        QThread::msleep(LookPause);
    }

    switch (action) {
    case Action::ClickYes:
        return click(window, yes);
    case Action::ClickNo:
        return click(window, no);
    case Action::Space:
        return pressKeys(window, {QStringLiteral("space")});
    case Action::TabSpace:
        return pressKeys(window, {QStringLiteral("Tab"), QStringLiteral("space")});
    case Action::ReturnEnterThenClose:
        return pressKeys(window, {QStringLiteral("Return"), QStringLiteral("KP_Enter")}) && close(window);
    case Action::Close:
        return close(window);
    }
    return false;
}

Desktop::~Desktop() = default;

bool Desktop::waitForTyping()
{
    return typist && typist->waitForFinished(Timeout + typist->property("duration").toInt())
        && typist->exitStatus() == QProcess::NormalExit && typist->exitCode() == 0;
}

bool Desktop::startTypist(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    typist.reset(new QProcess);
    typist->setProcessEnvironment(environment);
    typist->setProperty("duration", arguments.size() * 200);
    typist->start(program, arguments);
    return typist->waitForStarted(Timeout);
}

bool findButtons(const QImage &picture, QPoint *yes, QPoint *no)
{
    if (picture.isNull())
        return false;
    // One pixel per pixel of the window, whatever the desktop's scale.
    const QSize size = (QSizeF(picture.size()) / picture.devicePixelRatio()).toSize();
    const QImage image = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (findButtonsLeftToRight(image, yes, no))
        return true;
    // Right to left (-reverse), the content stays put and its layout turns round.
    const QImage mirrored = image.copy(0, 0, ContentWidth, image.height()).mirrored(true, false);
    if (!findButtonsLeftToRight(mirrored, yes, no))
        return false;
    yes->setX(ContentWidth - 1 - yes->x());
    no->setX(ContentWidth - 1 - no->x());
    return true;
}

QRect rightmostGlyph(const QImage &bar)
{
    // Left of the close button: maximise and minimise. Away from the rounded
    // corners and the window's edges.
    QRect glyph;
    bool inGlyph = false;
    for (int x = bar.width() - 6; x > bar.width() - 60 && x >= 0; --x) {
        QRect column;
        for (int y = 6; y < bar.height() - 4; ++y) {
            if (qGray(bar.pixel(x, y)) < 80)
                column |= QRect(x, y, 1, 1);
        }
        if (column.isEmpty() && inGlyph)
            break;
        inGlyph = !column.isEmpty();
        glyph |= column;
    }
    return glyph;
}

QString programPath()
{
    const QString chosen = qEnvironmentVariable("UPDATE_NOTICE_PROGRAM");
    return chosen.isEmpty() ? QStringLiteral(UPDATE_NOTICE_BINARY) : chosen;
}

bool programIsWindowsExe()
{
    return programPath().endsWith(QLatin1String(".exe"), Qt::CaseInsensitive);
}

QString wineLoader()
{
    const QString chosen = qEnvironmentVariable("UPDATE_NOTICE_WINE");
    return findExecutable(chosen.isEmpty() ? QStringLiteral("wine") : chosen);
}

// Empty when the command succeeded; else how it ended and the end of what it
// said. exitCode, when given, gets its exit code (-1 when it did not exit).
static QByteArray failureOf(const QString &program, const QStringList &arguments, int timeout = Timeout,
                            int *exitCode = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ended = process.waitForFinished(timeout);
    const bool exited = ended && process.exitStatus() == QProcess::NormalExit;
    if (exitCode)
        *exitCode = exited ? process.exitCode() : -1;
    if (exited && process.exitCode() == 0)
        return QByteArray();
    const QByteArray how = !ended ? "did not end in " + QByteArray::number(timeout) + " ms"
        : !exited                 ? QByteArray("crashed")
                                  : "exited with " + QByteArray::number(process.exitCode());
    return (QStringList(program) + arguments).join(QLatin1Char(' ')).toLocal8Bit() + ' ' + how + ": "
        + process.readAll().right(2000);
}

QByteArray startWineSession()
{
    const QString server = QStringLiteral("wineserver");
    QByteArray failure;
    // wineserver exits with 2 when another server holds the prefix, as one
    // may again right after --wait: then wait for that one too.
    int exitCode = 2;
    for (int attempt = 0; attempt < 5 && exitCode == 2; ++attempt) {
        failure = failureOf(server, {QStringLiteral("--wait")});
        if (!failure.isEmpty())
            return failure;
        failure = failureOf(server, {QStringLiteral("--persistent")}, Timeout, &exitCode);
    }
    // A first start in a new prefix creates it: a minute or more.
    if (failure.isEmpty())
        failure = failureOf(wineLoader(), {QStringLiteral("wineboot")}, 300000);
    return failure;
}

void endWineSession()
{
    runTool(QStringLiteral("wineserver"), {QStringLiteral("--kill")});
    runTool(QStringLiteral("wineserver"), {QStringLiteral("--wait")});
}

void startProgram(QProcess &process, const QStringList &arguments)
{
    if (programIsWindowsExe())
        process.start(wineLoader(), QStringList(programPath()) + arguments);
    else
        process.start(programPath(), arguments);
}

bool installOpener(const QString &dir, Opener opener)
{
    if (opener == Opener::Missing)
        return QDir(dir).mkpath(QStringLiteral("bin"));
    const QDir at(dir);
    const auto path = [&at](const char *name) { return at.filePath(QLatin1String(name)).toLocal8Bit(); };
    QByteArray script = "#!/bin/sh\n";
    script += "{ printf '[%s]' \"$@\"; printf '\\n'; } >> '" + path("calls") + "'\n";
    const QList<QPair<QByteArray, const char *>> records
        = {{"QT_XCB_GL_INTEGRATION", "gl"}, {"XDG_ACTIVATION_TOKEN", "token"}, {"DESKTOP_STARTUP_ID", "startup"}};
    for (const auto &record : records) {
        const QByteArray &name = record.first;
        const QByteArray file = path(record.second);
        script += "[ -z \"${" + name + "+set}\" ] || printf '%s' \"$" + name + "\" > '" + file + "'\n";
    }
    if (opener == Opener::Fails)
        script += "exit 1\n";
    if (opener == Opener::Slow || opener == Opener::Warns)
        script += "echo $$ > '" + path("slow.pid") + "'\n";
    if (opener == Opener::Warns) {
        script += "failed=0\ni=0\n"
                  "while [ $i -lt 20 ]; do\n"
                  "    /bin/sleep 0.1\n"
                  "    echo \"opener: warning $i\" >&2 || failed=$((failed + 1))\n"
                  "    i=$((i + 1))\n"
                  "done\n"
                  "echo $failed > '"
            + path("wrote") + "'\n";
    }
    if (opener == Opener::Slow || opener == Opener::Warns)
        script += "exec /bin/sleep 60\n";
    QFile file(at.filePath(QStringLiteral("bin/xdg-open")));
    return at.mkpath(QStringLiteral("bin")) && file.open(QIODevice::WriteOnly) && file.write(script) == script.size()
        && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QProcessEnvironment openerEnvironment(const QString &dir, const Desktop &desktop)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "BROWSER", "DEFAULT_BROWSER", "SNAP"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("PATH"), QDir(dir).filePath(QStringLiteral("bin")));
#ifdef UPDATE_NOTICE_SANITIZED
    // The program starts hundreds of times: the fast unwinder, which its own
    // code, built with frame pointers, gives whole stacks, and only the
    // program's suppressions, whatever the test's own are (tests/CMakeLists.txt).
    const QString options = QStringLiteral("ASAN_OPTIONS");
    environment.insert(options, environment.value(options).remove(QStringLiteral("fast_unwind_on_malloc=0:")));
    environment.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral(UPDATE_NOTICE_PROGRAM_LSAN_OPTIONS));
#endif
    desktop.prepare(environment);
    return environment;
}

// A started opener is already running when the program ends (QProcess::startDetached
// returns once it is exec'd), so once none is left, every call is in the log.
// Under Wine the program hands the address to winebrowser.exe, which is running
// by then and starts the opener later.
bool openerRunning(const QString &dir)
{
    const QByteArray opener = QDir(dir).filePath(QStringLiteral("bin/xdg-open")).toLocal8Bit();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : pids) {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        const QByteArray cmdline = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (cmdline.contains(opener) || (programIsWindowsExe() && cmdline.contains("winebrowser.exe")))
            return true;
    }
    return false;
}

QByteArray openerCalls(const QString &dir)
{
    return openerRecord(dir, QStringLiteral("calls"));
}

QByteArray openerRecord(const QString &dir, const QString &name)
{
    QFile file(QDir(dir).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray content = file.readAll();
    return content.isNull() ? QByteArray("") : content;
}

QByteArray expectedCall()
{
    return "[" + QUrl(QStringLiteral("http://" UPDATE_NOTICE_DOWNLOAD_HOST "/software/")).toEncoded() + "]\n";
}

} // namespace DesktopDriver
