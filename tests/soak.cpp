// Runs the real program again and again on one desktop, each run ended one
// way drawn with a fixed seed, and checks that every run ends by itself with
// status 0 and that the opener was asked exactly once per Yes.
//   usage: soak [RUNS [SEED]]   (under one of scripts/desktops/)

#include "desktopdriver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace DesktopDriver;

namespace {

struct Way
{
    const char *name;
    Action action;
    bool opens;
};

const Way Ways[] = {
    {"mouse on Yes", Action::ClickYes, true},
    {"mouse on No", Action::ClickNo, false},
    {"space on the initial focus (Yes)", Action::Space, true},
    {"tab then space (No)", Action::TabSpace, false},
    {"title-bar close", Action::Close, false},
};
const int WayCount = sizeof Ways / sizeof Ways[0];

template <typename Condition>
bool waitFor(Condition condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.hasExpired(Timeout))
            return false;
        QThread::msleep(20);
    }
    return true;
}

// What a failed run's Wayland log tells about its input: keyboard focus and
// keys, the window's state and activation, the round trips; the last of it.
QByteArray inputLinesOf(const QByteArray &log)
{
    QByteArrayList lines;
    for (const QByteArray &line : log.split('\n')) {
        for (const char *what :
             {"wl_keyboard", "wl_pointer.button", "xdg_toplevel", "xdg_activation", "sync", "wl_callback"}) {
            if (line.contains(what)) {
                lines.append(line);
                break;
            }
        }
    }
    return lines.mid(qMax(0, int(lines.size()) - 150)).join('\n') + '\n';
}

// Runs the program once and ends it the given way; on success, sets how long
// it took to end after the key, click or close had been sent, in ms. The run
// fails too when the opener was not asked exactly once for a Yes, or at all
// for another way.
// On Wayland the notice stays after Yes until the browser has taken the focus
// from it: browser is the window that stands in for the browser's.
bool runOnce(int run, const Way &way, Desktop &desktop, const QProcessEnvironment &environment, const QString &dir,
             const QString &browser, qint64 *ending)
{
    const int callsBefore = openerCalls(dir).count('\n');
    QProcess program;
    program.setProcessEnvironment(environment);
    const QString log = QDir(dir).filePath(QStringLiteral("program.log"));
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(log); // the program's own pipes go once its window is up
    startProgram(program);
    const QByteArray problem = [&]() -> QByteArray {
        if (!program.waitForStarted(Timeout))
            return "did not start";
        const QStringList windows = desktop.waitForWindow(program);
        if (windows.size() != 1)
            return "showed no window";
        if (!desktop.act(way.action, windows.first()))
            return "could not be acted on";
        QElapsedTimer sinceAction;
        sinceAction.start();
        const auto calls = [&] { return int(openerCalls(dir).count('\n')) - callsBefore; };
        if (way.opens && !browser.isEmpty()) {
            if (!waitFor([&] { return calls() >= 1 || program.state() != QProcess::Running; }))
                return "did not call the opener";
            if (program.state() != QProcess::Running)
                return "ended before the browser took the focus";
            if (!desktop.activate(browser))
                return "could not bring the browser's stand-in to the front";
        }
        // It may have ended, and been reaped, while the driver waited for the
        // desktop to bring the stand-in to the front (KWin's scripts answer
        // over D-Bus, in an event loop).
        if (program.state() != QProcess::NotRunning && !program.waitForFinished(Timeout))
            return "did not end";
        *ending = sinceAction.elapsed();
        if (program.exitStatus() != QProcess::NormalExit)
            return "crashed";
        if (program.exitCode() != 0)
            return "ended with status " + QByteArray::number(program.exitCode());
        // A Yes ends when its opener has written, so that a late one is not
        // taken for the next run's.
        if (way.opens)
            waitFor([&] { return calls() >= 1; });
        if (!waitFor([&] { return !openerRunning(dir); }))
            return "left its opener running";
        if (calls() != int(way.opens))
            return "had the opener called " + QByteArray::number(calls()) + " times";
        return {};
    }();
    if (problem.isEmpty())
        return true;
    program.kill();
    program.waitForFinished(Timeout);
    QFile file(log);
    const QByteArray output = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    std::fprintf(stderr, "soak: run %d (%s) %s\n%s", run, way.name, problem.constData(),
                 (environment.contains(QStringLiteral("WAYLAND_DEBUG")) ? inputLinesOf(output) : output.right(4000))
                     .constData());
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv); // on the same display, for the buttons' sizes
    const QStringList arguments = QCoreApplication::arguments();
    const int runs = arguments.value(1, QStringLiteral("300")).toInt();
    const unsigned seed = arguments.value(2, QStringLiteral("2026")).toUInt();

    QTemporaryDir work;
    if (!work.isValid() || !installOpener(work.path(), Opener::Records))
        return 2;
    const std::unique_ptr<Desktop> desktop = Desktop::create();
    QProcessEnvironment environment = openerEnvironment(work.path(), *desktop);

    // Another instance's window stands in for the browser's, on Wayland.
    QProcess standIn;
    QString browser;
    if (desktop->isWayland()) {
        standIn.setProcessEnvironment(environment);
        startProgram(standIn);
        browser = standIn.waitForStarted(Timeout) ? desktop->waitForWindow(standIn).value(0) : QString();
        if (browser.isEmpty()) {
            std::fprintf(stderr, "soak: the browser's stand-in showed no window\n");
            return 2;
        }
    }

    std::mt19937 random(seed); // the same sequence on every machine
    int counts[WayCount] = {};
    std::vector<qint64> endings[WayCount];
    int yes = 0;
    int failures = 0;
    for (int run = 1; run <= runs; ++run) {
        const int way = int(random() % WayCount);
        ++counts[way];
        yes += Ways[way].opens;
        qint64 ending = 0;
        if (runOnce(run, Ways[way], *desktop, environment, work.path(), browser, &ending))
            endings[way].push_back(ending);
        else
            ++failures;
    }
    if (!waitFor([&] { return !openerRunning(work.path()); }))
        ++failures;
    standIn.kill();
    standIn.waitForFinished(Timeout);
    const int calls = openerCalls(work.path()).count('\n');

    std::printf("%d runs of %s on %s, seed %u:\n", runs, qPrintable(programPath()), qPrintable(desktop->name()), seed);
    // How long the program took to end after the user's action: a figure to
    // read, not a limit (a run that does not end within Timeout fails).
    std::printf("  runs  ms to end: median  max  way\n");
    for (int way = 0; way < WayCount; ++way) {
        std::vector<qint64> &times = endings[way];
        std::sort(times.begin(), times.end());
        std::printf("  %4d  %15lld %4lld  %s\n", counts[way], times.empty() ? -1LL : times[times.size() / 2],
                    times.empty() ? -1LL : times.back(), Ways[way].name);
    }
    std::printf("Yes %d times, opener called %d times; %d runs failed.\n", yes, calls, failures);
    if (calls != yes || openerCalls(work.path()).replace(expectedCall(), QByteArray()).size() != 0) {
        std::fprintf(stderr, "soak: the opener was not called once per Yes with the download page\n");
        ++failures;
    }
    return failures ? 1 : 0;
}
