// The barest Qt widget program with a window like the notice's: the floor that
// the notice's start-up is measured against.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication a(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("MainWindow"));
    w.setCentralWidget(new QLabel(QStringLiteral("A new version is available.")));
    w.resize(495, 188);
    w.show();
    return a.exec();
}
