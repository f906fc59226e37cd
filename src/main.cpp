#include "mainwindow.h"

#include <QApplication>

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
    return a.exec();
}
