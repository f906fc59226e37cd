#include "wayland.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <wayland-client.h>

#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
#include <qpa/qplatformnativeinterface.h>

#include "xdg-activation-v1-client-protocol.h"

#include <unistd.h>
#endif

namespace {

// How long to wait, at most, for a compositor that does not answer.
const int CompositorAnswerTimeout = 2000; // ms

wl_display *display()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    return static_cast<wl_display *>(
        QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("wl_display"));
#else
    auto *wayland = qApp->nativeInterface<QNativeInterface::QWaylandApplication>();
    return wayland ? wayland->display() : nullptr;
#endif
}

// libwayland's listeners take every argument of an event, most unused here.
// NOLINTBEGIN(readability-named-parameter)
void quitOnAnswer(void *, wl_callback *callback, uint32_t)
{
    wl_callback_destroy(callback);
    QCoreApplication::quit();
}

#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
// The program's own view of the seat and the activation protocol. Events for
// these go to a queue of their own, which Qt fills as it reads from the
// compositor but never dispatches: they are handled only when asked.
struct Compositor
{
    wl_event_queue *queue = nullptr;
    wl_registry *registry = nullptr; // kept, as what it binds, for the life of the program
    wl_seat *seat = nullptr;
    wl_keyboard *keyboard = nullptr;
    wl_pointer *pointer = nullptr;
    xdg_activation_v1 *activation = nullptr;
    uint32_t lastPress = 0; // the serial of the user's last key or button press
};
Compositor compositor;

void keyboardKeymap(void *, wl_keyboard *, uint32_t, int32_t fd, uint32_t)
{
    close(fd);
}
void keyboardEnter(void *, wl_keyboard *, uint32_t, wl_surface *, wl_array *) { }
void keyboardLeave(void *, wl_keyboard *, uint32_t, wl_surface *) { }
void keyboardKey(void *, wl_keyboard *, uint32_t serial, uint32_t, uint32_t, uint32_t state)
{
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED)
        compositor.lastPress = serial;
}
void keyboardModifiers(void *, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { }
void keyboardRepeatInfo(void *, wl_keyboard *, int32_t, int32_t) { }

void pointerEnter(void *, wl_pointer *, uint32_t, wl_surface *, wl_fixed_t, wl_fixed_t) { }
void pointerLeave(void *, wl_pointer *, uint32_t, wl_surface *) { }
void pointerMotion(void *, wl_pointer *, uint32_t, wl_fixed_t, wl_fixed_t) { }
void pointerButton(void *, wl_pointer *, uint32_t serial, uint32_t, uint32_t, uint32_t state)
{
    if (state == WL_POINTER_BUTTON_STATE_PRESSED)
        compositor.lastPress = serial;
}
void pointerAxis(void *, wl_pointer *, uint32_t, uint32_t, wl_fixed_t) { }
void pointerFrame(void *, wl_pointer *) { }
void pointerAxisSource(void *, wl_pointer *, uint32_t) { }
void pointerAxisStop(void *, wl_pointer *, uint32_t, uint32_t) { }
void pointerAxisDiscrete(void *, wl_pointer *, uint32_t, int32_t) { }
void pointerAxisValue120(void *, wl_pointer *, uint32_t, int32_t) { }
#ifdef WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION
void pointerAxisRelativeDirection(void *, wl_pointer *, uint32_t, uint32_t) { }
#endif

// A seat may gain and lose its keyboard and pointer; asking for one it does
// not have is a protocol error (wlroots 0.18 ends the connection).
void seatCapabilities(void *, wl_seat *seat, uint32_t capabilities)
{
    static const wl_keyboard_listener keyboardListener
        = {keyboardKeymap, keyboardEnter, keyboardLeave, keyboardKey, keyboardModifiers, keyboardRepeatInfo};
    static const wl_pointer_listener pointerListener = {
        pointerEnter,
        pointerLeave,
        pointerMotion,
        pointerButton,
        pointerAxis,
        pointerFrame,
        pointerAxisSource,
        pointerAxisStop,
        pointerAxisDiscrete,
        pointerAxisValue120,
#ifdef WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION
        pointerAxisRelativeDirection,
#endif
    };
    const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (keyboard && compositor.keyboard == nullptr) {
        compositor.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(compositor.keyboard, &keyboardListener, nullptr);
    } else if (!keyboard && compositor.keyboard != nullptr) {
        wl_keyboard_release(compositor.keyboard);
        compositor.keyboard = nullptr;
    }
    const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (pointer && compositor.pointer == nullptr) {
        compositor.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(compositor.pointer, &pointerListener, nullptr);
    } else if (!pointer && compositor.pointer != nullptr) {
        wl_pointer_release(compositor.pointer);
        compositor.pointer = nullptr;
    }
}
void seatName(void *, wl_seat *, const char *) { }

// The first seat, as Qt's default one, and the activation protocol. Seat
// version 5 has the release requests and the pointer events listened to.
const uint32_t SeatVersion = 5;
void registryGlobal(void *, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    static const wl_seat_listener seatListener = {seatCapabilities, seatName};
    if (compositor.seat == nullptr && qstrcmp(interface, wl_seat_interface.name) == 0) {
        compositor.seat
            = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, qMin(version, SeatVersion)));
        wl_seat_add_listener(compositor.seat, &seatListener, nullptr);
    } else if (compositor.activation == nullptr && qstrcmp(interface, xdg_activation_v1_interface.name) == 0) {
        compositor.activation
            = static_cast<xdg_activation_v1 *>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    }
}
void registryGlobalRemove(void *, wl_registry *, uint32_t) { }

void tokenDone(void *data, xdg_activation_token_v1 *, const char *token)
{
    *static_cast<QByteArray *>(data) = token;
}
// NOLINTEND(readability-named-parameter)
#endif

} // namespace

namespace Wayland {

bool isPlatform()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
void watchPresses()
{
    wl_display *connection = display();
    if (connection == nullptr || compositor.queue != nullptr)
        return;
    compositor.queue = wl_display_create_queue(connection);
    auto *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(connection));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), compositor.queue);
    compositor.registry = wl_display_get_registry(wrapper); // on the queue, as all made from it
    wl_proxy_wrapper_destroy(wrapper);
    static const wl_registry_listener registryListener = {registryGlobal, registryGlobalRemove};
    wl_registry_add_listener(compositor.registry, &registryListener, nullptr);
    // The globals, then the seat's keyboard and pointer: before the user
    // can press anything.
    wl_display_roundtrip_queue(connection, compositor.queue);
    wl_display_roundtrip_queue(connection, compositor.queue);
}

QByteArray activationToken(QWindow *window)
{
    auto *surface = static_cast<wl_surface *>(
        QGuiApplication::platformNativeInterface()->nativeResourceForWindow("surface", window));
    wl_display *connection = display();
    QByteArray token;
    if (connection == nullptr || surface == nullptr || compositor.activation == nullptr)
        return token;
    wl_display_dispatch_queue_pending(connection, compositor.queue);
    xdg_activation_token_v1 *request = xdg_activation_v1_get_activation_token(compositor.activation);
    static const xdg_activation_token_v1_listener tokenListener = {tokenDone};
    xdg_activation_token_v1_add_listener(request, &tokenListener, &token);
    if (compositor.seat != nullptr && compositor.lastPress != 0)
        xdg_activation_token_v1_set_serial(request, compositor.lastPress, compositor.seat);
    xdg_activation_token_v1_set_surface(request, surface);
    xdg_activation_token_v1_commit(request);
    while (token.isNull() && wl_display_dispatch_queue(connection, compositor.queue) != -1) { }
    xdg_activation_token_v1_destroy(request);
    return token;
}
#endif

void quitOnceAnswered()
{
    static const wl_callback_listener listener = {quitOnAnswer};
    if (wl_display *connection = display()) {
        wl_callback_add_listener(wl_display_sync(connection), &listener, nullptr);
        wl_display_flush(connection);
    }
    QTimer::singleShot(CompositorAnswerTimeout, qApp, &QCoreApplication::quit);
}

} // namespace Wayland
