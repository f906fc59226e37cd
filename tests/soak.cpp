// Runs the real program again and again on one desktop, each run ended one
// way drawn with a fixed seed, and checks that every run ends by itself with
// status 0 and that the opener was asked exactly once per Yes.
//   usage: soak [RUNS [SEED]]   (under scripts/with-desktop.sh or with-wayland.sh)

#include "desktopdriver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <random>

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

bool runOnce(int run, const Way &way, Desktop &desktop, const QProcessEnvironment &environment)
{
    QProcess program;
    program.setProcessEnvironment(environment);
    startProgram(program);
    QStringList windows;
    const char *problem = nullptr;
    if (!program.waitForStarted(Timeout))
        problem = "did not start";
    else if ((windows = desktop.waitForWindow(program)).size() != 1)
        problem = "showed no window";
    else if (!desktop.act(way.action, windows.first()))
        problem = "could not be acted on";
    else if (!program.waitForFinished(Timeout))
        problem = "did not end";
    else if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
        problem = "ended with an error";
    if (!problem)
        return true;
    program.kill();
    program.waitForFinished(Timeout);
    std::fprintf(stderr, "soak: run %d (%s) %s\n%s", run, way.name, problem,
                 program.readAllStandardError().right(4000).constData());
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
    environment.remove(QStringLiteral("WAYLAND_DEBUG")); // hundreds of runs: keep their logs small

    std::mt19937 random(seed); // the same sequence on every machine
    int counts[WayCount] = {};
    int yes = 0;
    int failures = 0;
    for (int run = 1; run <= runs; ++run) {
        const int way = int(random() % WayCount);
        ++counts[way];
        yes += Ways[way].opens;
        if (!runOnce(run, Ways[way], *desktop, environment))
            ++failures;
    }
    if (!waitFor([&] { return !openerRunning(work.path()); }))
        ++failures;
    const int calls = openerCalls(work.path()).count('\n');

    std::printf("%d runs of %s on %s, seed %u:\n", runs, qPrintable(programPath()),
                desktop->isWayland() ? "Wayland" : "X11", seed);
    for (int way = 0; way < WayCount; ++way)
        std::printf("  %4d  %s\n", counts[way], Ways[way].name);
    std::printf("Yes %d times, opener called %d times; %d runs failed.\n", yes, calls, failures);
    if (calls != yes || openerCalls(work.path()).replace(expectedCall(), QByteArray()).size() != 0) {
        std::fprintf(stderr, "soak: the opener was not called once per Yes with the download page\n");
        ++failures;
    }
    return failures ? 1 : 0;
}
