#include "pressguard.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

// The notice is started when it is due, often while its user types or clicks
// in another window, and the desktop may give it the keyboard at once: a key
// or a click meant for that window must not answer it, and a click the user
// aims at it must. docs/input.md has the figures behind both rules.
//
// Clicks: a press is dropped within HeldOff of the window first coming up on
// the screen, and within ClickRepeat of the press before it, so that clicking
// which goes on where the notice appeared answers nothing. Coming back to the
// notice does not count: a click on a window that lacks the keyboard reaches
// it only after the desktop has activated it, and that click is aimed. This
// is the rule of Chromium's dialogs (views::InputEventActivationProtector),
// with Firefox's second (security.dialog_enable_delay, 1000 ms) from the
// window's appearance, time enough to see it and aim; ClickRepeat is the
// double-click interval of GTK, KDE and Qt by default, so that a user who
// clicks again half a second after a click that was dropped is answered.
//
// Keys: a key that types (a letter, a digit, a mark; Return and Enter, which
// end a line) is never an answer, as the notice has no use for one. Qt 6
// under GTK's desktops has Return and Enter press the focused button, as GTK
// does; here they press nothing, as in a main window elsewhere, rather than
// answer for the typist who ends a line. Any other key is dropped until no
// key has come for HeldOff, counted anew when the window first comes up, each
// time it gets the keyboard, and after each key dropped. So typing that goes
// on, with the pauses of composing text, keeps the notice held however long
// it lasts, and so does a held key's auto-repeat. At 2 characters a second
// the keys are 500 ms apart; the mean time between keys is about 240 ms
// (Dhakal et al., "Observations on Typing from 136 Million Keystrokes", CHI
// 2018).
namespace {
const qint64 HeldOff = 1000; // ms
const qint64 ClickRepeat = 400; // ms

// Whether the key types a visible character or ends a line.
bool types(const QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return true;
    const QString text = event->text();
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.isSurrogate() || (c.isPrint() && !c.isSpace()); });
}

// Where the desktop stamps presses with the time they were made, whether this
// one came within the interval after the earlier one: a busy desktop may hand
// on input made in a burst one by one, far apart.
bool stampedWithin(ulong stamp, ulong earlier, qint64 interval)
{
    return stamp != 0 && earlier != 0 && stamp >= earlier && qint64(stamp - earlier) < interval;
}
} // namespace

PressGuard::PressGuard(QWidget *window)
    : QObject(window)
    , window(window)
{
    clock.start();
    holdKeysOff();
}

bool PressGuard::eventFilter(QObject *watched, QEvent *event)
{
    bool held = false;
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::WindowActivate:
        if (watched == window)
            holdKeysOff();
        return false;
    case QEvent::Expose:
        // Only the first: Qt's Wayland client takes a window for hidden
        // while the compositor is slow to ask for its next frame.
        if (appeared < 0 && watched == window->windowHandle() && window->windowHandle()->isExposed()) {
            appeared = clock.elapsed();
            holdKeysOff();
        }
        return false;
    case QEvent::KeyPress:
        held = holdsKey(static_cast<QKeyEvent *>(event));
        break;
    case QEvent::MouseButtonPress:
        // Judged once, where the platform delivers it: the window hands a
        // copy on to the widget under the pointer.
        if (watched == window->windowHandle())
            held = holdsClick(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseButtonDblClick:
        // Qt follows the second press of a double click with this event.
        held = watched == window->windowHandle() && lastClickHeld;
        break;
    case QEvent::KeyRelease:
    case QEvent::MouseButtonRelease:
        // A button that saw no press ignores its release.
        break;
    default:
        return false;
    }
    const ulong stamp = static_cast<QInputEvent *>(event)->timestamp();
    if (!held && stamp != 0)
        lastPassed = stamp;
    return held;
}

bool PressGuard::holdsKey(const QKeyEvent *event)
{
    const ulong stamp = event->timestamp();
    const bool held = types(event) || clock.elapsed() < keysHeldUntil || stampedWithin(stamp, lastHeldKey, HeldOff);
    if (held) {
        holdKeysOff();
        if (stamp != 0)
            lastHeldKey = stamp;
    }
    return held;
}

bool PressGuard::holdsClick(const QMouseEvent *event)
{
    const qint64 now = clock.elapsed();
    const ulong stamp = event->timestamp();
    lastClickHeld = appeared < 0 || now - appeared < HeldOff || (lastClick >= 0 && now - lastClick < ClickRepeat)
        || stampedWithin(stamp, lastClickStamp, ClickRepeat);
    lastClick = now;
    lastClickStamp = stamp;
    return lastClickHeld;
}

void PressGuard::holdKeysOff()
{
    keysHeldUntil = clock.elapsed() + HeldOff;
}
