#include "mainwindow.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The browser that Yes starts inherits the notice's standard output and
// error. Where those are a pipe or a socket, they belong to whoever started
// the notice: a starter that reads them to their end would wait until the
// user quits the browser, and one that closes them when the notice ends
// would have the browser killed by its next write (SIGPIPE). So once the
// window is up they go to /dev/null; a terminal or a file stays as it is.
void releaseStartersPipes()
{
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0)
        return;
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat status = {};
        if (::fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))
            ::dup2(null, fd);
    }
    ::close(null);
}
} // namespace
#endif

int main(int argc, char **argv)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // The notice never uses OpenGL, and loading GLX at the first window doubles the start-up time.
    const bool skipGl = !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION");
    if (skipGl)
        qputenv("QT_XCB_GL_INTEGRATION", "none");
#endif
    QApplication a(argc, argv);
    MainWindow w;
    w.show();
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    if (skipGl)
        qunsetenv("QT_XCB_GL_INTEGRATION"); // the browser started by Yes must not inherit it
#endif
#ifdef Q_OS_UNIX
    releaseStartersPipes();
#endif
    const int result = a.exec();
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // Qt's Wayland client may wait forever while it stops its event threads
        // (one of them can be left with a read it prepared but never cancelled),
        // and destroying the window can race with a frame callback that its
        // frame-queue thread is still handling. There is nothing left to save,
        // so leave with the window and the connection as they are; the
        // compositor cleans up after us.
        std::fflush(nullptr);
#ifdef __SANITIZE_ADDRESS__
        __lsan_do_leak_check(); // which _Exit would skip
#endif
        std::_Exit(result);
    }
    return result;
}
