// Another program's text window, for the tests to type into as a user busy
// elsewhere: it writes what it holds to FILE at each change.
//   usage: textwindow FILE

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QSaveFile>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc != 2)
        return 2;
    const QString file = QFile::decodeName(argv[1]);
    QPlainTextEdit editor;
    editor.setWindowTitle(QStringLiteral("Text"));
    editor.resize(300, 300);
    QObject::connect(&editor, &QPlainTextEdit::textChanged, [&editor, &file] {
        QSaveFile text(file);
        if (text.open(QIODevice::WriteOnly)) {
            text.write(editor.toPlainText().toUtf8());
            text.commit();
        }
    });
    editor.show();
    return application.exec();
}
