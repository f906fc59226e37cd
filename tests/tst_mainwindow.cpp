#include "mainwindow.h"

#include "config.h"

#include <QtTest>

#include <QBoxLayout>
#include <QDesktopServices>
#include <QDockWidget>
#include <QFontInfo>
#include <QGridLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSpacerItem>
#include <QStatusBar>
#include <QToolBar>

namespace {

QStringList slotWarnings;
QtMessageHandler previousHandler = nullptr;

// connectSlotsByName only warns when a slot has lost its button; make that fatal.
void recordSlotWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("No matching signal")))
        slotWarnings.append(message);
    previousHandler(type, context, message);
}

// A user who looks at the notice before answering it: longer than the second
// for which it holds back presses once it is up or has the keyboard.
const int LookPause = 1200; // ms

QUrl downloadPage()
{
    return QUrl(QStringLiteral("http://" UPDATE_NOTICE_DOWNLOAD_HOST "/software/"));
}

} // namespace

// Stands in for the browser: records what the desktop would be asked to open.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void objects_data();
    void objects();
    void layouts();
    void noMainWindowExtras();
    void label();
    void labelFontOnWindows();
    void texts_data();
    void texts();
    void buttonsAreNotDefault();
    void metaObject();

    void focus_data();
    void focus();
    void endings_data();
    void endings();
    void closingOpensNothing();
    void endingsOnWayland_data();
    void endingsOnWayland();
    void downloadAddress();

    void resizing_data();
    void resizing();
    void noticeFits();
    void noticeFitsAtDpi_data();
    void noticeFitsAtDpi();

private:
    UrlRecorder recorder;
};

void tst_MainWindow::initTestCase()
{
    previousHandler = qInstallMessageHandler(recordSlotWarnings);
}

void tst_MainWindow::init()
{
    recorder.urls.clear();
    // https too, so that a wrong scheme is caught here rather than opened for real.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
}

void tst_MainWindow::cleanup()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    const QStringList warnings = slotWarnings;
    slotWarnings.clear();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

void tst_MainWindow::objects_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");

    // One row per line, as a table reads.
    // clang-format off
    QTest::newRow("centralWidget") << "QWidget" << "MainWindow";
    QTest::newRow("gridLayoutWidget") << "QWidget" << "centralWidget";
    QTest::newRow("gridLayout") << "QGridLayout" << "gridLayoutWidget";
    QTest::newRow("verticalLayout") << "QVBoxLayout" << "gridLayout";
    QTest::newRow("label") << "QLabel" << "gridLayoutWidget";
    QTest::newRow("horizontalLayout") << "QHBoxLayout" << "verticalLayout";
    QTest::newRow("pushButton_2") << "QPushButton" << "gridLayoutWidget";
    QTest::newRow("pushButton") << "QPushButton" << "gridLayoutWidget";
    // clang-format on
}

void tst_MainWindow::objects()
{
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    const QString name = QString::fromLatin1(QTest::currentDataTag());

    MainWindow window;
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    const QList<QObject *> found = window.findChildren<QObject *>(name);
    QCOMPARE(found.size(), 1);
    QCOMPARE(QString::fromLatin1(found.first()->metaObject()->className()), className);
    QVERIFY(found.first()->parent());
    QCOMPARE(found.first()->parent()->objectName(), parentName);
}

void tst_MainWindow::layouts()
{
    MainWindow window;
    auto central = window.findChild<QWidget *>(QStringLiteral("centralWidget"));
    auto content = window.findChild<QWidget *>(QStringLiteral("gridLayoutWidget"));
    auto grid = window.findChild<QGridLayout *>(QStringLiteral("gridLayout"));
    auto vertical = window.findChild<QVBoxLayout *>(QStringLiteral("verticalLayout"));
    auto horizontal = window.findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout"));
    QVERIFY(central && content && grid && vertical && horizontal);

    QCOMPARE(window.centralWidget(), central);
    QVERIFY(!central->layout()); // the content is placed by fixed geometry
    QCOMPARE(content->layout(), grid);
    QCOMPARE(content->pos(), QPoint(0, 0));

    QCOMPARE(grid->rowCount(), 1);
    QCOMPARE(grid->columnCount(), 1);
    QCOMPARE(grid->count(), 1);
    QCOMPARE(grid->itemAtPosition(0, 0)->layout(), vertical);
    QCOMPARE(grid->itemAtPosition(0, 0)->alignment(), Qt::Alignment());
    QCOMPARE(grid->horizontalSpacing(), 6);
    QCOMPARE(grid->verticalSpacing(), 6);
    QCOMPARE(grid->contentsMargins(), QMargins(0, 0, 0, 0));

    QCOMPARE(vertical->count(), 3);
    QCOMPARE(vertical->itemAt(0)->widget(), window.findChild<QWidget *>(QStringLiteral("label")));
    QSpacerItem *verticalSpacer = vertical->itemAt(1)->spacerItem();
    QVERIFY(verticalSpacer);
    QCOMPARE(verticalSpacer->sizeHint(), QSize(20, 40));
    QCOMPARE(verticalSpacer->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(verticalSpacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(vertical->itemAt(2)->layout(), horizontal);
    QCOMPARE(vertical->spacing(), 6);
    QCOMPARE(vertical->contentsMargins(), QMargins(0, 0, 0, 0));

    QCOMPARE(horizontal->count(), 3);
    QSpacerItem *horizontalSpacer = horizontal->itemAt(0)->spacerItem();
    QVERIFY(horizontalSpacer);
    QCOMPARE(horizontalSpacer->sizeHint(), QSize(40, 20));
    QCOMPARE(horizontalSpacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(horizontalSpacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(horizontal->itemAt(1)->widget(), window.findChild<QWidget *>(QStringLiteral("pushButton_2")));
    QCOMPARE(horizontal->itemAt(2)->widget(), window.findChild<QWidget *>(QStringLiteral("pushButton")));
    QCOMPARE(horizontal->spacing(), 6);
    QCOMPARE(horizontal->contentsMargins(), QMargins(0, 0, 0, 0));

    for (QBoxLayout *box : {static_cast<QBoxLayout *>(vertical), static_cast<QBoxLayout *>(horizontal)}) {
        for (int i = 0; i < box->count(); ++i) {
            QCOMPARE(box->stretch(i), 0);
            QCOMPARE(box->itemAt(i)->alignment(), Qt::Alignment());
        }
    }
}

void tst_MainWindow::noMainWindowExtras()
{
    MainWindow window;
    QVERIFY(!window.menuWidget());
    QVERIFY(!window.findChild<QStatusBar *>());
    QVERIFY(!window.findChild<QToolBar *>());
    QVERIFY(!window.findChild<QDockWidget *>());
}

void tst_MainWindow::label()
{
    MainWindow window;
    auto label = window.findChild<QLabel *>(QStringLiteral("label"));
    QVERIFY(label);
#ifdef Q_OS_WIN
    QCOMPARE(label->font().family(), QStringLiteral("Tahoma")); // "Sans" as Windows draws it (below)
#else
    QCOMPARE(label->font().family(), QStringLiteral("Sans"));
#endif
    QCOMPARE(label->font().pointSize(), 16);
    QVERIFY(!label->font().bold());
    QVERIFY(!label->font().italic());
    QCOMPARE(label->alignment(), Qt::Alignment(Qt::AlignCenter));
    QVERIFY(label->wordWrap());
    QCOMPARE(label->textFormat(), Qt::AutoText);
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);
}

// Windows has no "Sans": Qt falls back to the dialog font, "MS Shell Dlg 2",
// which Windows maps to Tahoma. Should that family be missing, Qt ends on
// whatever face the system lists first, a serif under a bare Wine. The notice
// asks for Tahoma first, so that Qt need not search every installed face for
// "Sans": it must look as it did when it asked for "Sans" alone.
void tst_MainWindow::labelFontOnWindows()
{
#ifndef Q_OS_WIN
    QSKIP("Windows only; elsewhere the system's font configuration resolves \"Sans\"");
#else
    MainWindow window;
    auto label = window.findChild<QLabel *>(QStringLiteral("label"));
    QVERIFY(label);
    QCOMPARE(label->fontInfo().family(), QStringLiteral("Tahoma"));

    QFont sans(QStringLiteral("Sans")); // the form's font, as Qt resolved it before
    sans.setPointSize(16);
    QLabel before;
    before.setFont(sans);
    before.setText(label->text());
    before.setAlignment(label->alignment());
    before.setWordWrap(label->wordWrap());
    const QImage drawn = label->grab().toImage(); // laid out in the window first
    before.resize(label->size());
    QCOMPARE(before.fontInfo().family(), QStringLiteral("MS Shell Dlg 2"));
    QCOMPARE(label->fontInfo().pixelSize(), before.fontInfo().pixelSize());
    QCOMPARE(before.grab().toImage().convertToFormat(QImage::Format_RGB32),
             drawn.convertToFormat(QImage::Format_RGB32));
#endif
}

void tst_MainWindow::texts_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("text");

    QTest::newRow("window title") << "MainWindow" << QByteArray("windowTitle") << "MainWindow";
    QTest::newRow("notice") << "label" << QByteArray("text")
                            << "New major version available! \n"
                               " You may want to go to the website in order to download it and benefit"
                               " from it's major upgrades.\n"
                               " Do you want to go to Orlint's website?";
    QTest::newRow("yes") << "pushButton_2" << QByteArray("text") << "Yes, please!";
    QTest::newRow("no") << "pushButton" << QByteArray("text") << "No, thanks.";
}

void tst_MainWindow::texts()
{
    QFETCH(QString, objectName);
    QFETCH(QByteArray, property);
    QFETCH(QString, text);

    MainWindow window;
    QObject *object = objectName == window.objectName() ? &window : window.findChild<QObject *>(objectName);
    QVERIFY(object);
    QCOMPARE(object->property(property.constData()).toString(), text);
}

void tst_MainWindow::buttonsAreNotDefault()
{
    MainWindow window;
    const QList<QPushButton *> buttons = window.findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 2);
    for (const QPushButton *button : buttons) {
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
}

void tst_MainWindow::metaObject()
{
    const QMetaObject &meta = MainWindow::staticMetaObject;
    QCOMPARE(meta.className(), "MainWindow");
    QCOMPARE(meta.superClass(), &QMainWindow::staticMetaObject);

    const QList<QByteArray> slotNames = {"on_pushButton_clicked()", "on_pushButton_2_clicked()"};
    QCOMPARE(meta.methodCount() - meta.methodOffset(), slotNames.size());
    for (int i = 0; i < slotNames.size(); ++i) {
        const QMetaMethod method = meta.method(meta.methodOffset() + i);
        QCOMPARE(method.methodSignature(), slotNames.at(i));
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QCOMPARE(method.access(), QMetaMethod::Private);
        QCOMPARE(method.returnType(), int(QMetaType::Void));
    }
    QCOMPARE(meta.propertyCount(), meta.propertyOffset());
    QCOMPARE(meta.enumeratorCount(), meta.enumeratorOffset());
    QCOMPARE(meta.classInfoCount(), meta.classInfoOffset());
    QCOMPARE(meta.constructorCount(), 0);
}

void tst_MainWindow::focus_data()
{
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("focused");

    QTestEventList none;
    QTestEventList tab;
    tab.addKeyClick(Qt::Key_Tab);
    QTestEventList tabTab = tab;
    tabTab.addKeyClick(Qt::Key_Tab);
    QTestEventList backtab;
    backtab.addKeyClick(Qt::Key_Backtab);

    QTest::newRow("starts on Yes") << none << "pushButton_2";
    QTest::newRow("tab moves to No") << tab << "pushButton";
    QTest::newRow("tab twice comes back to Yes") << tabTab << "pushButton_2";
    QTest::newRow("backtab moves to No") << backtab << "pushButton";
}

void tst_MainWindow::focus()
{
    QFETCH(QTestEventList, keys);
    QFETCH(QString, focused);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    if (!keys.isEmpty())
        QTest::qWait(LookPause);
    keys.simulate(nullptr); // to whichever widget has the focus, as a keyboard would
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), focused);
}

void tst_MainWindow::endings_data()
{
    QTest::addColumn<QString>("target"); // empty: the focused widget
    QTest::addColumn<QTestEventList>("events");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("stays");

    QTestEventList click;
    click.addMouseClick(Qt::LeftButton);
    QTestEventList space;
    space.addKeyClick(Qt::Key_Space);
    QTestEventList tabSpace;
    tabSpace.addKeyClick(Qt::Key_Tab);
    tabSpace.addKeyClick(Qt::Key_Space);
    QTestEventList tabTabSpace;
    tabTabSpace.addKeyClick(Qt::Key_Tab);
    tabTabSpace.addKeyClick(Qt::Key_Tab);
    tabTabSpace.addKeyClick(Qt::Key_Space);
    QTestEventList enter;
    enter.addKeyClick(Qt::Key_Return);
    enter.addKeyClick(Qt::Key_Enter, Qt::KeypadModifier);
    QTestEventList tabEnter;
    tabEnter.addKeyClick(Qt::Key_Tab);
    tabEnter.addKeyClick(Qt::Key_Return);
    tabEnter.addKeyClick(Qt::Key_Enter, Qt::KeypadModifier);

    QTest::newRow("mouse on Yes") << "pushButton_2" << click << true << false;
    QTest::newRow("mouse on No") << "pushButton" << click << false << false;
    QTest::newRow("mouse on the notice does nothing") << "label" << click << false << true;
    QTest::newRow("space presses Yes, the initial focus") << "" << space << true << false;
    QTest::newRow("tab then space presses No") << "" << tabSpace << false << false;
    QTest::newRow("tab twice then space presses Yes") << "" << tabTabSpace << true << false;
    QTest::newRow("return and enter press nothing on Yes") << "" << enter << false << true;
    QTest::newRow("return and enter press nothing on No") << "" << tabEnter << false << true;
}

void tst_MainWindow::endings()
{
    QFETCH(QString, target);
    QFETCH(QTestEventList, events);
    QFETCH(bool, opens);
    QFETCH(bool, stays);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::qWait(LookPause);
    QWidget *widget = target.isEmpty() ? nullptr : window.findChild<QWidget *>(target);
    QVERIFY(target.isEmpty() || widget);
    events.simulate(widget);

    const QList<QUrl> expected = opens ? QList<QUrl>{downloadPage()} : QList<QUrl>();
    QCOMPARE(recorder.urls, expected);
    QCOMPARE(window.isVisible(), stays);
    if (stays) // and the notice never took the focus
        QVERIFY(qobject_cast<QPushButton *>(QApplication::focusWidget()));
}

void tst_MainWindow::closingOpensNothing()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    QVERIFY(recorder.urls.isEmpty());
}

void tst_MainWindow::endingsOnWayland_data()
{
    QTest::addColumn<QString>("button"); // none: the window is closed
    QTest::addColumn<bool>("opens");

    QTest::newRow("mouse on Yes") << "pushButton_2" << true;
    QTest::newRow("mouse on No") << "pushButton" << false;
    QTest::newRow("close") << QString() << false;
}

// On Wayland every ending ends the event loop with the window as it is, for
// the compositor to take down with the connection: Qt 6.4 can crash when it
// takes a window down while a frame callback for it is on its way.
void tst_MainWindow::endingsOnWayland()
{
    QFETCH(QString, button);
    QFETCH(bool, opens);
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        QSKIP("elsewhere the window is taken down as it closes");

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The compositor may give it the keyboard later, and the notice then
    // holds back presses again.
    const bool active = QTest::qWaitForWindowActive(&window);
    Q_UNUSED(active) // a compositor may leave it without
    QTest::qWait(LookPause);
    QTimer::singleShot(0, &window, [&window, &button] {
        if (button.isEmpty())
            window.close();
        else
            QTest::mouseClick(window.findChild<QPushButton *>(button), Qt::LeftButton);
    });
    QTimer bound;
    bound.setSingleShot(true);
    connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    bound.start(10000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(window.isVisible());
    QCOMPARE(recorder.urls, opens ? QList<QUrl>{downloadPage()} : QList<QUrl>());
    // This process goes on: let the last frame callback arrive before the
    // window is destroyed, for the reason above.
    QTest::qWait(200);
}

void tst_MainWindow::downloadAddress()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(LookPause);
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("pushButton_2")), Qt::LeftButton);
    QCOMPARE(recorder.urls.size(), 1);

    const QUrl url(recorder.urls.first().toString(), QUrl::TolerantMode);
    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), QStringLiteral("http"));
    QCOMPARE(url.host(), QStringLiteral(UPDATE_NOTICE_DOWNLOAD_HOST).toLower());
    QCOMPARE(url.path(), QStringLiteral("/software/"));
    QVERIFY(url.userInfo().isEmpty());
    QCOMPARE(url.port(), -1);
    QVERIFY(!url.hasQuery());
    QVERIFY(!url.hasFragment());
    QCOMPARE(url.toString(), downloadPage().toString());
}

void tst_MainWindow::resizing_data()
{
    QTest::addColumn<QSize>("size");

    QTest::newRow("enlarged") << QSize(800, 600);
    QTest::newRow("shrunk below the content") << QSize(200, 100);
}

void tst_MainWindow::resizing()
{
    QFETCH(QSize, size);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto content = window.findChild<QWidget *>(QStringLiteral("gridLayoutWidget"));
    QVERIFY(content);
    const QRect before = content->geometry();
    QCOMPARE(before.topLeft(), QPoint(0, 0));

    window.resize(size);
    QTRY_COMPARE(window.size(), size);
    QCOMPARE(content->geometry(), before); // stays put, cut off when the window is smaller
}

// Checks the window at whatever DPI this process runs; noticeFitsAtDpi runs it at several.
void tst_MainWindow::noticeFits()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto content = window.findChild<QWidget *>(QStringLiteral("gridLayoutWidget"));
    auto label = window.findChild<QLabel *>(QStringLiteral("label"));
    auto vertical = window.findChild<QVBoxLayout *>(QStringLiteral("verticalLayout"));
    QVERIFY(content && label && vertical);
    qInfo("at %d dpi, scale %g, %s: window %dx%d, content %dx%d, notice needs %d of %d", window.logicalDpiY(),
          window.devicePixelRatioF(), qPrintable(label->fontInfo().family()), window.width(), window.height(),
          content->width(), content->height(), label->heightForWidth(label->width()), label->height());

    QCOMPARE(label->width(), content->width());
    QVERIFY(label->height() >= label->heightForWidth(label->width()));
    for (const QPushButton *button : window.findChildren<QPushButton *>()) {
        const QRect inWindow(button->mapTo(&window, QPoint(0, 0)), button->size());
        QVERIFY2(window.rect().contains(inWindow), qPrintable(button->text()));
        QVERIFY(inWindow.top() > label->geometry().bottom());
    }

    // Only ever taller, and by the same amount as the content.
    QCOMPARE(window.width(), 495);
    QCOMPARE(content->geometry().topLeft(), QPoint(0, 0));
    QCOMPARE(content->width(), 491);
    QVERIFY(content->height() >= 181);
    QCOMPARE(window.height() - content->height(), 188 - 181);
    if (content->height() > 181) // grown by exactly what was missing: no room to spare
        QCOMPARE(vertical->itemAt(1)->geometry().height(), 0);
    if (window.logicalDpiY() == 96)
        QCOMPARE(content->height(), 181);
    // A run meant for a given desktop DPI (scripts/windows.sh sets Wine's) must get it.
    const int expectedDpi = qEnvironmentVariableIntValue("UPDATE_NOTICE_EXPECTED_DPI");
    if (expectedDpi)
        QCOMPARE(window.logicalDpiY(), expectedDpi);
}

void tst_MainWindow::noticeFitsAtDpi_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QString>("font"); // what "Sans" becomes; empty: as the system has it

    QTest::newRow("96 dpi (100 %)") << 96 << QString();
    QTest::newRow("120 dpi (125 %)") << 120 << QString();
    QTest::newRow("144 dpi (150 %)") << 144 << QString();
    QTest::newRow("192 dpi (200 %)") << 192 << QString();
    // The two faces that Debian's desktops give "Sans": GNOME's and KDE Plasma's.
    for (const char *font : {"DejaVu Sans", "Noto Sans"}) {
        for (const int dpi : {96, 144, 192})
            QTest::addRow("%d dpi, %s", dpi, font) << dpi << QString::fromLatin1(font);
    }
}

void tst_MainWindow::noticeFitsAtDpi()
{
    QFETCH(int, dpi);
    QFETCH(QString, font);
#ifdef Q_OS_WIN
    QSKIP("Qt on Windows takes the DPI from the desktop only; scripts/windows.sh runs this suite at 144 DPI too");
#endif

    // The DPI is fixed when the application starts, so each row is a run of its own.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_FONT_DPI"), QString::number(dpi));
    QTemporaryDir configuration;
    if (!font.isEmpty()) {
        if (QFontInfo(QFont(font)).family() != font)
            QSKIP(qPrintable(font + QLatin1String(" is not installed")));
        // fontconfig's own configuration, with the face put first for
        // "sans-serif", which fontconfig makes of "Sans".
        QFile file(configuration.filePath(QStringLiteral("fonts.conf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                           "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
                           "  <match target=\"pattern\"><test name=\"family\"><string>sans-serif</string></test>\n"
                           "    <edit name=\"family\" mode=\"prepend_first\" binding=\"strong\"><string>%1</string>"
                           "</edit></match>\n</fontconfig>\n")
                .arg(font)
                .toUtf8());
        file.close();
        environment.insert(QStringLiteral("FONTCONFIG_FILE"), file.fileName());
    }
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("noticeFits")});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // Qt 5 lays out at the new DPI; Qt 6 keeps 96 and scales the whole window.
    const QByteArray seen = QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        ? "at " + QByteArray::number(dpi) + " dpi, scale 1,"
        : "at 96 dpi, scale " + QByteArray::number(dpi / 96.0) + ",";
    QVERIFY2(output.contains(seen), output.constData());
    if (!font.isEmpty())
        QVERIFY2(output.contains(", " + font.toUtf8() + ": window"), output.constData());
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
