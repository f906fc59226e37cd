#ifndef WAYLAND_H
#define WAYLAND_H

// What "Yes, please!" asks of a Wayland compositor, so that the browser it
// starts may come to the front.

#include <QByteArray>

QT_BEGIN_NAMESPACE
class QWindow;
QT_END_NAMESPACE

namespace Wayland {

// Whether Qt shows the program's windows on a Wayland compositor.
bool isPlatform();

#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
// Starts keeping the serials of the user's key and button presses, which an
// activation token must carry: Qt 5.15 keeps none for keys, and both Qts keep
// the release's, which GNOME takes only when the same key was pressed last.
void watchPresses();
// An activation token for the window, tied to the user's last press; empty
// where the compositor gives none. Qt 6.5 and later ask for one themselves.
QByteArray activationToken(QWindow *window);
#endif

// Ends the event loop once the compositor has answered every request sent so
// far (it answers in order), or after two seconds if it does not answer.
void quitOnceAnswered();

} // namespace Wayland

#endif // WAYLAND_H
