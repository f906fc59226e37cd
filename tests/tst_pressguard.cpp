// The notice's guard against input meant for another window, in process on
// the real window: Qt's own key, mouse and touch events, delivered to the
// window as the platform delivers them, at a user's pace.

#include "mainwindow.h"

#include "config.h"

#include <QtTest>

#include <QDesktopServices>
#include <QPushButton>

#include <memory>

namespace {

// A user who looks at the notice before answering it: longer than the second
// for which it holds back presses once it is up or has the keyboard.
const int LookPause = 1200; // ms

QUrl downloadPage()
{
    return QUrl(QStringLiteral("http://" UPDATE_NOTICE_DOWNLOAD_HOST "/software/"));
}

// One step of a user's input, after a delay in ms: a key pressed and
// released, a key pressed alone, a click, a double click, a tap, or the
// pointer moved key pixels right of the middle of what it is over.
struct Step
{
    enum Kind { Key, Press, Click, DoubleClick, Tap, Move } kind;
    int key;
    int delay;
};
using Steps = QVector<Step>;

Steps typing(const QList<int> &keys, int interval, int firstDelay = 0)
{
    Steps steps;
    for (const int key : keys)
        steps.append({Step::Key, key, steps.isEmpty() ? firstDelay : interval});
    return steps;
}

Steps repeated(Step::Kind kind, int count, int interval, int firstDelay = 0)
{
    Steps steps;
    for (int i = 0; i < count; ++i)
        steps.append({kind, 0, i ? interval : firstDelay});
    return steps;
}

} // namespace

Q_DECLARE_METATYPE(Steps)

// Stands in for the browser: records what the desktop would be asked to open.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

class tst_PressGuard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keysBeforeActivation_data();
    void keysBeforeActivation();
    void heldBack_data();
    void heldBack();
    void comingBack_data();
    void comingBack();
    void heldBackByTimestamps_data();
    void heldBackByTimestamps();

private:
    UrlRecorder recorder;
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QTouchDevice *touchScreen = QTest::createTouchDevice();
#else
    // Qt 6 leaves it to the test to delete.
    const std::unique_ptr<QPointingDevice> touchScreenOwner{QTest::createTouchDevice()};
    QPointingDevice *touchScreen = touchScreenOwner.get();
#endif
};

void tst_PressGuard::init()
{
    recorder.urls.clear();
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
}

void tst_PressGuard::cleanup()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void tst_PressGuard::keysBeforeActivation_data()
{
    QTest::addColumn<QList<int>>("keys");

    QTest::newRow("space") << QList<int>{Qt::Key_Space};
    QTest::newRow("tab then space") << QList<int>{Qt::Key_Tab, Qt::Key_Space};
    QTest::newRow("tab twice then space") << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space};
}

// A Wayland compositor may send keys to a window at once after giving it the
// keyboard, before Qt (a round trip later) has activated it. Keys that come
// as the window appears were meant for another one: they press nothing, and
// the focus stays on Yes for the user who then looks at the notice.
void tst_PressGuard::keysBeforeActivation()
{
    QFETCH(QList<int>, keys);

    MainWindow window;
    window.show();
    if (window.isActiveWindow())
        QSKIP("this platform activates a window as it shows it, so no key can come first");
    for (const int key : keys) // to the window, as the platform delivers them
        QTest::keyClick(window.windowHandle(), Qt::Key(key));

    QVERIFY(recorder.urls.isEmpty());
    QVERIFY(window.isVisible());
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(QApplication::focusWidget(), window.findChild<QWidget *>(QStringLiteral("pushButton_2")));
}

void tst_PressGuard::heldBack_data()
{
    QTest::addColumn<QString>("target"); // what the pointer is over
    QTest::addColumn<Steps>("steps"); // from the moment the window is active
    QTest::addColumn<QString>("pressed"); // the button pressed in the end, or none

    const QList<int> word = {Qt::Key_H, Qt::Key_E, Qt::Key_L, Qt::Key_L, Qt::Key_O};
    const QList<int> marks = {Qt::Key_O, Qt::Key_N, Qt::Key_Comma, Qt::Key_Space, Qt::Key_2};
    const QList<int> space = {Qt::Key_Space};
    const QList<int> tab = {Qt::Key_Tab};
    Steps held; // X11 repeats a held key as presses alone, 25 a second
    for (int i = 0; i < 45; ++i)
        held.append({Step::Press, Qt::Key_A, i ? 40 : 0});
    held.append({Step::Key, Qt::Key_Space, 40});
    Steps moved; // the pointer moving over the button is no answer
    for (int i = 0; i < 15; ++i)
        moved.append({Step::Move, i, i ? 100 : 0});
    moved.append({Step::Click, 0, 100});
    // Composing text, the typist stops to think and goes on with a word:
    // the letter that resumes the typing holds the notice off again.
    const auto pausedWithin = [&](int pause, const QList<int> &then) {
        return typing(word + space, 125) + typing(then + space + word + space, 125, pause);
    };

    const QString yes = QStringLiteral("pushButton_2");
    const QString no = QStringLiteral("pushButton");
    const QString none;
    QTest::newRow("space at once") << yes << typing(space, 0) << none;
    QTest::newRow("tab then space at once") << yes << typing(tab + space, 0) << none;
    QTest::newRow("click on Yes at once") << yes << Steps{{Step::Click, 0, 0}} << none;
    QTest::newRow("click on No at once") << no << Steps{{Step::Click, 0, 0}} << none;
    QTest::newRow("double click on Yes at once") << yes << Steps{{Step::DoubleClick, 0, 0}} << none;
    QTest::newRow("tap on Yes at once") << yes << Steps{{Step::Tap, 0, 0}} << none;
    QTest::newRow("typing at 2 keys a second, then space") << yes << typing(word + space, 500) << none;
    QTest::newRow("typing at 15 keys a second, with a tab, then space")
        << yes << typing(word + tab + word + space, 66) << none;
    QTest::newRow("a held key, then space") << yes << held << none;
    QTest::newRow("typing, a pause of 1.3 s, a word, then space") << yes << pausedWithin(1300, word) << none;
    QTest::newRow("typing, a pause of 2 s, a word, then space") << yes << pausedWithin(2000, word) << none;
    QTest::newRow("typing, a pause of 2 s, digits and marks, then space") << yes << pausedWithin(2000, marks) << none;
    // Clicking that goes on where the notice came up, three clicks a
    // second for three seconds.
    QTest::newRow("clicking on Yes every 0.3 s") << yes << repeated(Step::Click, 10, 300) << none;
    QTest::newRow("tapping on Yes every 0.3 s") << yes << repeated(Step::Tap, 10, 300) << none;
    // An impatient user, or one who clicks again when a click did nothing,
    // is answered within a few clicks.
    QTest::newRow("clicking on No every 0.5 s from 0.4 s") << no << repeated(Step::Click, 6, 500, 400) << no;
    QTest::newRow("the pointer moving, then a click on Yes") << yes << moved << yes;
    QTest::newRow("typing, a pause, then space, Yes")
        << yes << typing(word + space, 125) + typing(space, 0, 1500) << yes;
    QTest::newRow("typing, a pause, then tab and space, No")
        << yes << typing(word, 125) + typing(tab + space, 0, 1500) << no;
    QTest::newRow("a double click on Yes after a pause") << yes << Steps{{Step::DoubleClick, 0, 1500}} << yes;
    QTest::newRow("a tap on Yes after a pause") << yes << Steps{{Step::Tap, 0, 1500}} << yes;
}

// Presses that come without a pause from the moment the notice is up were
// meant for another window, and so is every key that types: they do nothing,
// however long they go on, and leave the focus on Yes. After a pause the
// next click, Space or Tab is the user's answer.
void tst_PressGuard::heldBack()
{
    QFETCH(QString, target);
    QFETCH(Steps, steps);
    QFETCH(QString, pressed);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWidget *over = window.findChild<QWidget *>(target);
    QVERIFY(over);
    // To the window, as the platform delivers them.
    QWindow *handle = window.windowHandle();
    const QPoint at = over->mapTo(&window, over->rect().center());
    for (const Step &step : static_cast<const Steps &>(steps)) {
        if (step.delay > 0)
            QTest::qWait(step.delay);
        if (!window.isVisible())
            break;
        switch (step.kind) {
        case Step::Key:
            QTest::keyClick(handle, Qt::Key(step.key));
            break;
        case Step::Press:
            QTest::keyPress(handle, Qt::Key(step.key));
            break;
        case Step::Click:
            QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, at);
            break;
        case Step::DoubleClick:
            QTest::mouseDClick(handle, Qt::LeftButton, Qt::NoModifier, at);
            break;
        case Step::Tap:
            QTest::touchEvent(handle, touchScreen).press(0, at, handle);
            QTest::touchEvent(handle, touchScreen).release(0, at, handle);
            break;
        case Step::Move:
            QTest::mouseMove(handle, at + QPoint(step.key, 0));
            break;
        }
    }

    QCOMPARE(recorder.urls, pressed == QLatin1String("pushButton_2") ? QList<QUrl>{downloadPage()} : QList<QUrl>());
    QCOMPARE(window.isVisible(), pressed.isEmpty());
    if (pressed.isEmpty())
        QCOMPARE(QApplication::focusWidget(), window.findChild<QWidget *>(QStringLiteral("pushButton_2")));
}

void tst_PressGuard::comingBack_data()
{
    QTest::addColumn<QString>("clicked"); // empty: Space is pressed
    QTest::addColumn<bool>("answered");

    QTest::newRow("a click on No at once") << QStringLiteral("pushButton") << true;
    QTest::newRow("a click on Yes at once") << QStringLiteral("pushButton_2") << true;
    QTest::newRow("space at once") << QString() << false;
}

// The user works in another window a while and comes back to the notice, by
// a click on it, which the desktop turns into an activation and then the
// click: that click is aimed at the notice and answers it. A key, though, is
// held back again each time the notice gets the keyboard.
void tst_PressGuard::comingBack()
{
    QFETCH(QString, clicked);
    QFETCH(bool, answered);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::qWait(LookPause);
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QTest::qWait(LookPause);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWidget *button = window.findChild<QWidget *>(clicked);
    if (button)
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          button->mapTo(&window, button->rect().center()));
    else
        QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    QCOMPARE(window.isVisible(), !answered);
    const bool opened = answered && clicked == QLatin1String("pushButton_2");
    QCOMPARE(recorder.urls, opened ? QList<QUrl>{downloadPage()} : QList<QUrl>());
    if (answered)
        return;

    QTest::qWait(LookPause);
    QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    QVERIFY(!window.isVisible());
    QCOMPARE(recorder.urls, QList<QUrl>{downloadPage()});
}

void tst_PressGuard::heldBackByTimestamps_data()
{
    QTest::addColumn<bool>("clicks"); // else keys

    QTest::newRow("keys") << false;
    QTest::newRow("clicks") << true;
}

// A busy desktop may hand on presses made in a burst one by one, far apart:
// the time stamps it gives them say when they were made.
void tst_PressGuard::heldBackByTimestamps()
{
    QFETCH(bool, clicks);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWidget *yes = window.findChild<QWidget *>(QStringLiteral("pushButton_2"));
    QVERIFY(yes);
    const QPoint onYes = yes->mapTo(&window, yes->rect().center());
    const QPoint onNotice(window.width() / 2, 20);
    const auto press = [&](bool last, ulong timestamp) {
        QWindow *handle = window.windowHandle();
        if (clicks) {
            const QPoint at = last ? onYes : onNotice;
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QMouseEvent event(type, at, handle->mapToGlobal(at), Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                event.setTimestamp(timestamp);
                QApplication::sendEvent(handle, &event);
            }
            return;
        }
        const Qt::Key key = last ? Qt::Key_Space : Qt::Key_Tab;
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, last ? QStringLiteral(" ") : QStringLiteral("\t"));
            event.setTimestamp(timestamp);
            QApplication::sendEvent(handle, &event);
        }
    };
    // The first press (a key, or a click on the notice's text) comes at once
    // and is held back; the second was made right after it, but comes late.
    const ulong made = 100000;
    press(false, made);
    QTest::qWait(LookPause);
    if (clicks) {
        press(false, made + 1400);
        QTest::qWait(600);
        press(true, made + 1500); // 100 ms after the one before
    } else {
        press(true, made + 125);
    }
    QVERIFY(window.isVisible());
    QVERIFY(recorder.urls.isEmpty());
    QTest::qWait(LookPause);
    press(true, made + 5000);
    QVERIFY(!window.isVisible());
    QCOMPARE(recorder.urls, QList<QUrl>{downloadPage()});
}

QTEST_MAIN(tst_PressGuard)
#include "tst_pressguard.moc"
