#include "mainwindow.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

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
    const int result = a.exec();
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // Qt's Wayland client may wait forever while it stops its event threads
        // (one of them can be left with a read it prepared but never cancelled),
        // and destroying the window can race with a frame callback that its
        // frame-queue thread is still handling. There is nothing left to save,
        // so leave with the window and the connection as they are; the
        // compositor cleans up after us.
        std::fflush(nullptr);
        std::_Exit(result);
    }
    return result;
}
